# What the stations get besides the programs (menu entries, icons, the
# display's session files, the default settings, the Debian documents), and
# the three Debian packages built from the install components:
#   console      -> controle-fila             (/opt/controle-fila)
#   painel       -> controle-fila-painel      (the call panel display)
#   ferramentas  -> controle-fila-ferramentas (issuer, encoder, fila-admin)
# Test programs, benchmarks and the artwork generator have no install rule.

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_gen ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_gen})
set(_apps ${CMAKE_INSTALL_DATADIR}/applications)
set(_icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# --- console ---------------------------------------------------------------
install(FILES ${_pkg}/controle-fila.desktop DESTINATION ${_apps} COMPONENT console)
# The console as a command: started by hand from any folder, it still runs in its own.
configure_file(${_pkg}/controle-fila.in ${_gen}/bin/controle-fila @ONLY)
install(PROGRAMS ${_gen}/bin/controle-fila DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT console)
install(FILES ${_pkg}/controle-fila.svg DESTINATION ${_icons} COMPONENT console)
# The default a station's config.ini is made from when it has none; the
# package's postinst copies it, a source install copies it by hand.
install(FILES ${_pkg}/config.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/controle-fila COMPONENT console)
# config.ini beside the console is the configuration folder's file. The link
# is absolute (it crosses top-level folders); a staged tree resolves it once
# it is in place.
install(CODE "
  set(_link \"\$ENV{DESTDIR}${FILA_INSTALL_APPDIR}/config.ini\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${FILA_INSTALL_APPDIR}\")
  file(REMOVE \"\${_link}\")
  file(CREATE_LINK \"${FILA_INSTALL_CONFDIR}/config.ini\" \"\${_link}\" SYMBOLIC)
  message(STATUS \"Installing: \${_link} -> ${FILA_INSTALL_CONFDIR}/config.ini\")
" COMPONENT console)

# --- painel ----------------------------------------------------------------
install(FILES ${_pkg}/controle-fila-painel.desktop DESTINATION ${_apps} COMPONENT painel)
install(FILES ${_pkg}/controle-fila-painel.svg DESTINATION ${_icons} COMPONENT painel)
# On the display PC the display opens with every graphical session; the user
# unit is the alternative that restarts it after a failure.
install(FILES ${_pkg}/controle-fila-painel-autostart.desktop
        DESTINATION /etc/xdg/autostart
        RENAME controle-fila-painel.desktop COMPONENT painel)
install(FILES ${_pkg}/controle-fila-painel.service
        DESTINATION lib/systemd/user COMPONENT painel)
# The display's settings, read by both; a conffile, so an edited one is kept.
install(FILES ${_pkg}/painel.conf DESTINATION ${FILA_INSTALL_CONFDIR} COMPONENT painel)

# --- ferramentas ------------------------------------------------------------
# fila-admin acompanhar as a system service, for the machine that serves the
# manager's live view; not enabled until the administrator gives it a database.
install(FILES ${_pkg}/controle-fila-acompanhar.service DESTINATION /lib/systemd/system COMPONENT ferramentas)

# --- documents every package carries ----------------------------------------
# Manual pages and the Debian changelog compressed as dpkg and lintian expect
# (gzip -9n: no name or time stamp, so builds are reproducible).
function(_fila_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" sh ${source} ${target}
    DEPENDS ${source} VERBATIM)
  list(APPEND _fila_gzipped ${target})
  set(_fila_gzipped ${_fila_gzipped} PARENT_SCOPE)
endfunction()
set(_fila_gzipped)

set(_man_console controle-fila)
set(_man_painel painel)
set(_man_ferramentas emissor codificador fila-admin)
# Each page made from its program's --help (cmake/ManPage.cmake): one
# source, so the page lists every option the program takes.
set(_resumo_controle-fila "console do operador do Controle de Fila")
set(_programa_controle-fila MOX)
set(_resumo_painel "painel de chamada do Controle de Fila")
set(_resumo_emissor "emite senhas de hoje de um tipo de fila")
set(_resumo_codificador "escreve os valores codificados da seção [sgbd] do config.ini")
set(_resumo_fila-admin "administração do banco, dos tipos de fila, dos usuários e das estações")
set(_comandos_fila-admin "criar-banco;verificar;atualizar;tipos;usuarios;testar-estacao;relatorio;testar-totem;acompanhar")
set(_resumo_controle-fila-totem "totem de senhas do Controle de Fila")
set(_programa_controle-fila-totem totem)
# The kiosk's settings file, key by key, which its --help has no room for.
set(_anexo_controle-fila-totem ${_pkg}/man/controle-fila-totem.txt)
set(_chaves_controle-fila-totem ${_pkg}/totem.conf)
foreach(page controle-fila painel emissor codificador fila-admin controle-fila-totem)
  set(_programa ${page})
  if(DEFINED _programa_${page})
    set(_programa ${_programa_${page}})
  endif()
  add_custom_command(OUTPUT ${_gen}/man/${page}.1
    COMMAND ${CMAKE_COMMAND} -DPROGRAMA=$<TARGET_FILE:${_programa}> -DNOME=${page}
            "-DRESUMO=${_resumo_${page}}" -DVERSAO=${PROJECT_VERSION}
            "-DCOMANDOS=${_comandos_${page}}" "-DANEXO=${_anexo_${page}}" "-DCHAVES=${_chaves_${page}}"
            -DSAIDA=${_gen}/man/${page}.1 -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${_programa} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake ${_anexo_${page}} ${_chaves_${page}}
    VERBATIM)
endforeach()

# The administrator's and the operator's guides, from docs/administracao.md
# and docs/operacao.md (cmake/AdminGuide.cmake), in every package: each PC of
# an installation has the part it needs, and the one at a desk has its own.
foreach(_guia administracao operacao)
  add_custom_command(OUTPUT ${_gen}/${_guia}.md
    COMMAND ${CMAKE_COMMAND} -DGUIA=${PROJECT_SOURCE_DIR}/docs/${_guia}.md
            -DSAIDA=${_gen}/${_guia}.md -P ${PROJECT_SOURCE_DIR}/cmake/AdminGuide.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/${_guia}.md ${PROJECT_SOURCE_DIR}/cmake/AdminGuide.cmake VERBATIM)
endforeach()

foreach(component console painel ferramentas)
  if(component STREQUAL console)
    set(_name controle-fila)
  else()
    set(_name controle-fila-${component})
  endif()
  set(_doc ${CMAKE_INSTALL_DATADIR}/doc/${_name})
  install(FILES ${_pkg}/copyright DESTINATION ${_doc} COMPONENT ${component})
  install(FILES ${_gen}/administracao.md ${_gen}/operacao.md DESTINATION ${_doc} COMPONENT ${component})
  _fila_gzip(${_pkg}/changelog ${_gen}/${_name}/changelog.Debian.gz)
  install(FILES ${_gen}/${_name}/changelog.Debian.gz DESTINATION ${_doc} COMPONENT ${component})
  if(EXISTS ${_pkg}/lintian/${_name})
    install(FILES ${_pkg}/lintian/${_name} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            COMPONENT ${component})
  endif()
  foreach(page ${_man_${component}})
    _fila_gzip(${_gen}/man/${page}.1 ${_gen}/man/${page}.1.gz)
    install(FILES ${_gen}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
endforeach()
file(MAKE_DIRECTORY ${_gen}/controle-fila ${_gen}/controle-fila-painel ${_gen}/controle-fila-ferramentas
     ${_gen}/man)
add_custom_target(fila_packaging_docs ALL DEPENDS ${_fila_gzipped} ${_gen}/administracao.md ${_gen}/operacao.md)

# --- Debian packages ---------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME controle-fila)
set(CPACK_PACKAGE_VENDOR "Controle de Fila")
set(CPACK_PACKAGE_CONTACT "Controle de Fila maintainers <maintainers@users.noreply.c-seed-6f8bc2b3.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL console painel ferramentas)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt and C++ runtime libraries the programs link, found by dpkg-shlibdeps;
# the Firebird client is loaded at run time, so it is named by hand, as are
# the fonts the windows are drawn with and Qt's window-system plugins.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(_fonts "fonts-liberation, fonts-dejavu-core")

set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME controle-fila)
set(CPACK_DEBIAN_CONSOLE_PACKAGE_DEPENDS "libfbclient2, qt6-qpa-plugins, ${_fonts}, adduser")
set(CPACK_DEBIAN_CONSOLE_PACKAGE_SUGGESTS "controle-fila-ferramentas")
set(CPACK_DEBIAN_CONSOLE_DESCRIPTION "console do atendente de uma fila de senhas
A janela do atendente no guichê de uma recepção: lista as senhas de hoje que
esperam e as já chamadas dos tipos de fila que a estação atende, chama a
senha no painel de chamada e registra a chamada no banco Firebird que as
estações compartilham.
.
A console fica em /opt/controle-fila com a faixa do topo; o config.ini de lá
é um link para /etc/controle-fila/config.ini, que as atualizações nunca
mudam. Os guias do operador e do administrador ficam em
/usr/share/doc/controle-fila.")
set(CPACK_DEBIAN_CONSOLE_PACKAGE_CONTROL_EXTRA
    "${_pkg}/debian/controle-fila/postinst;${_pkg}/debian/controle-fila/postrm")

set(CPACK_DEBIAN_PAINEL_PACKAGE_NAME controle-fila-painel)
set(CPACK_DEBIAN_PAINEL_PACKAGE_DEPENDS "qt6-qpa-plugins, ${_fonts}")
set(CPACK_DEBIAN_PAINEL_PACKAGE_RECOMMENDS "espeak-ng, pulseaudio-utils | alsa-utils | sox")
set(CPACK_DEBIAN_PAINEL_DESCRIPTION "painel de chamada de uma fila de senhas
Recebe as chamadas das consoles dos atendentes, mostra a última chamada
grande e as anteriores abaixo, toca um aviso e fala a chamada onde o
espeak-ng está instalado; pode servir a mesma tela como página web.
.
No PC do painel ele abre em tela cheia com a sessão gráfica (uma entrada de
início automático XDG), ou como unidade systemd de usuário que o reabre
depois de uma falha; os dois leem /etc/controle-fila/painel.conf.")
set(CPACK_DEBIAN_PAINEL_PACKAGE_CONTROL_EXTRA "${_pkg}/debian/controle-fila-painel/conffiles")

set(CPACK_DEBIAN_FERRAMENTAS_PACKAGE_NAME controle-fila-ferramentas)
set(CPACK_DEBIAN_FERRAMENTAS_PACKAGE_DEPENDS "libfbclient2")
set(CPACK_DEBIAN_FERRAMENTAS_DESCRIPTION "ferramentas de administração de uma fila de senhas
Os programas de quem administra as estações da fila: o fila-admin cria,
confere e atualiza o banco das senhas, cadastra os tipos de fila e os
usuários com o mínimo de direitos, testa a instalação de uma estação ou de
um totem e escreve o relatório do dia; o emissor emite senhas; o
codificador escreve os valores codificados do banco no config.ini.")

# The ticket kiosk's package is described on its own.
include(${PROJECT_SOURCE_DIR}/cmake/PackagingTotem.cmake)

include(CPack)

# What the packages hold, for `./run package` to build without the tests.
add_custom_target(fila_installed)
add_dependencies(fila_installed MOX painel emissor codificador fila-admin totem fila_packaging_docs
                 fila_packaging_totem)
