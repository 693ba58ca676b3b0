# The administrator's guide the packages install: the repository's
# administration page as it stands, so the installed guide and the page
# cannot say different things. Pictures are left out (they are not
# installed). Run as
#   cmake -DGUIA=docs/administration.md -DSAIDA=administracao.md -P AdminGuide.cmake
file(READ "${GUIA}" guia)
if(NOT guia MATCHES "^# Controle de Fila: administration\n")
  message(FATAL_ERROR "AdminGuide.cmake: ${GUIA} is not the administration page")
endif()
# Lines that are only a picture, a picture in HTML, or a table row of pictures.
string(REGEX REPLACE "\n!\\[[^]\n]*\\]\\([^)\n]*\\)\n" "\n" guia "${guia}")
string(REGEX REPLACE "\n<img [^\n]*>\n" "\n" guia "${guia}")
# Each match takes the line break the next row begins with: twice.
string(REGEX REPLACE "\n\\|[^\n]*!\\[[^\n]*\n" "\n" guia "${guia}")
string(REGEX REPLACE "\n\\|[^\n]*!\\[[^\n]*\n" "\n" guia "${guia}")
string(REGEX REPLACE "\n\\| \\| \\|\n\\|---\\|---\\|\n" "\n" guia "${guia}")
file(WRITE "${SAIDA}" "${guia}")
