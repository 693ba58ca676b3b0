# Writes a program's manual page from its own --help, so that the page lists
# every option and file the program does and cannot drift from it. Run as
#   cmake -DPROGRAMA=exe -DNOME=painel -DRESUMO="..." -DVERSAO=1.0
#         [-DCOMANDOS="a;b"] [-DANEXO=file -DCHAVES=conf] -DSAIDA=painel.1 -P ManPage.cmake
# The program is run as over SSH: no display, no toolkit platform. With
# COMANDOS (fila-admin), each command's own help follows, as a section.
# ANEXO is text laid out as the help is, for what the help has no room for
# (the kiosk's settings file, key by key); with CHAVES, the shipped settings
# file whose every key ("key=" or ";key=" at a line's start) the annex must
# list as "  key=", so that a key added to the file cannot be left out of
# the page.
#
# The help's lines ending in ':' at the first column ("Opções:", "Arquivos:")
# become sections; everything else is kept as laid out, in no-fill mode, as
# the terminal shows it.

foreach(v PROGRAMA NOME RESUMO VERSAO SAIDA)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "ManPage.cmake: ${v} not given")
  endif()
endforeach()

function(_ajuda out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            ${PROGRAMA} ${ARGN}
    OUTPUT_VARIABLE texto RESULT_VARIABLE rc ERROR_VARIABLE erro)
  if(NOT rc EQUAL 0 OR texto STREQUAL "")
    message(FATAL_ERROR "ManPage.cmake: ${PROGRAMA} ${ARGN} gave status ${rc}: ${erro}")
  endif()
  set(${out} "${texto}" PARENT_SCOPE)
endfunction()

# roff: a backslash and a minus are escaped, and a line starting with a dot
# or an apostrophe is no request.
function(_roff texto out)
  string(REPLACE "\\" "\\e" texto "${texto}")
  string(REPLACE "-" "\\-" texto "${texto}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" texto "${texto}")
  set(${out} "${texto}" PARENT_SCOPE)
endfunction()

# string(TOUPPER) knows ASCII only.
function(_maiusculas texto out)
  string(TOUPPER "${texto}" texto)
  foreach(par "á;Á" "à;À" "â;Â" "ã;Ã" "é;É" "ê;Ê" "í;Í" "ó;Ó" "ô;Ô" "õ;Õ" "ú;Ú" "ç;Ç")
    list(GET par 0 de)
    list(GET par 1 para)
    string(REPLACE "${de}" "${para}" texto "${texto}")
  endforeach()
  set(${out} "${texto}" PARENT_SCOPE)
endfunction()

# The help as sections: its first paragraph is the synopsis, the text up to
# the first heading the description.
function(_secoes texto out)
  set(anexo FALSE)
  if(ARGC GREATER 2)
    set(anexo TRUE)
  endif()
  # Brackets would keep a list from splitting at the line ends.
  string(REPLACE "[" "<colchete>" texto "${texto}")
  string(REPLACE "]" "</colchete>" texto "${texto}")
  string(REPLACE ";" "<pontoevirgula>" texto "${texto}")
  string(REGEX REPLACE "\n$" "" texto "${texto}")
  string(REPLACE "\n" ";" linhas "${texto}")
  set(r ".SH SINOPSE\n.nf\n")
  set(sinopse TRUE)
  if(anexo)
    set(r ".nf\n")
    set(sinopse FALSE)
  endif()
  foreach(l IN LISTS linhas)
    if(l MATCHES "^([A-Z][^ :]*):$")
      _maiusculas("${CMAKE_MATCH_1}" titulo)
      string(APPEND r ".fi\n.SH \"${titulo}\"\n.nf\n")
      set(sinopse FALSE)
      continue()
    endif()
    if(sinopse AND l STREQUAL "")
      string(APPEND r ".fi\n.SH DESCRIÇÃO\n.nf\n")
      set(sinopse FALSE)
      continue()
    endif()
    _roff("${l}" l)
    if(l STREQUAL "")
      string(APPEND r ".sp\n")
    else()
      string(APPEND r "${l}\n")
    endif()
  endforeach()
  string(APPEND r ".fi\n")
  string(REPLACE "<colchete>" "[" r "${r}")
  string(REPLACE "</colchete>" "]" r "${r}")
  string(REPLACE "<pontoevirgula>" ";" r "${r}")
  set(${out} "${r}" PARENT_SCOPE)
endfunction()

_ajuda(ajuda --help)
_maiusculas("${NOME}" titulo)
_roff("${NOME}" nome_roff)
_roff("${RESUMO}" resumo_roff)
set(pagina ".\\\" Made from `${NOME} --help` by ManPage.cmake; do not edit.\n")
string(APPEND pagina ".TH ${titulo} 1 \"\" \"controle-fila ${VERSAO}\" \"Controle de Fila\"\n")
string(APPEND pagina ".SH NOME\n${nome_roff} \\- ${resumo_roff}\n")
_secoes("${ajuda}" corpo)
string(APPEND pagina "${corpo}")
foreach(comando IN LISTS COMANDOS)
  _ajuda(ajuda_comando ${comando} --ajuda)
  _maiusculas("${comando}" c)
  _roff("${ajuda_comando}" t)
  string(REGEX REPLACE "\n+$" "" t "${t}")
  string(REGEX REPLACE "\n\n+" "\n.sp\n" t "${t}")
  string(APPEND pagina ".SH \"COMANDO ${c}\"\n.nf\n${t}\n.fi\n")
endforeach()
if(DEFINED ANEXO AND NOT ANEXO STREQUAL "")
  file(READ "${ANEXO}" anexo)
  if(DEFINED CHAVES AND NOT CHAVES STREQUAL "")
    file(STRINGS "${CHAVES}" linhas REGEX "^[;#]?[a-z_]+=")
    foreach(l IN LISTS linhas)
      string(REGEX REPLACE "^[;#]?([a-z_]+)=.*" "\\1" chave "${l}")
      if(NOT anexo MATCHES "\n  ${chave}=")
        message(FATAL_ERROR "ManPage.cmake: ${ANEXO} does not list ${chave}=, a key of ${CHAVES}")
      endif()
    endforeach()
  endif()
  _secoes("${anexo}" corpo_anexo ANEXO)
  string(APPEND pagina "${corpo_anexo}")
endif()
file(WRITE "${SAIDA}" "${pagina}")
