# The ticket kiosk's package, controle-fila-totem (install component
# "totem"): the program beside the console in its folder, as /usr/bin/totem
# is GNOME's video player; menu entry, icon, autostart entry and systemd user
# unit; the default settings, which postinst copies to /etc/controle-fila.
# Included by Packaging.cmake before CPack.

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_gen ${PROJECT_BINARY_DIR}/packaging)

install(FILES ${_pkg}/controle-fila-totem.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT totem)
install(FILES ${_pkg}/controle-fila-totem.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT totem)
install(FILES ${_pkg}/controle-fila-totem-autostart.desktop DESTINATION /etc/xdg/autostart
        RENAME controle-fila-totem.desktop COMPONENT totem)
install(FILES ${_pkg}/controle-fila-totem.service DESTINATION lib/systemd/user COMPONENT totem)
install(FILES ${_pkg}/totem.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/controle-fila COMPONENT totem)

configure_file(${_pkg}/controle-fila-totem.in ${_gen}/bin/controle-fila-totem @ONLY)
install(PROGRAMS ${_gen}/bin/controle-fila-totem DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT totem)
set(_doc ${CMAKE_INSTALL_DATADIR}/doc/controle-fila-totem)
file(MAKE_DIRECTORY ${_gen}/controle-fila-totem ${_gen}/man)
install(FILES ${_pkg}/copyright DESTINATION ${_doc} COMPONENT totem)
install(FILES ${_gen}/administracao.md ${_gen}/operacao.md DESTINATION ${_doc} COMPONENT totem)
add_custom_command(OUTPUT ${_gen}/controle-fila-totem/changelog.Debian.gz
  COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" sh ${_pkg}/changelog ${_gen}/controle-fila-totem/changelog.Debian.gz
  DEPENDS ${_pkg}/changelog VERBATIM)
add_custom_command(OUTPUT ${_gen}/man/controle-fila-totem.1.gz
  COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" sh ${_gen}/man/controle-fila-totem.1 ${_gen}/man/controle-fila-totem.1.gz
  DEPENDS ${_gen}/man/controle-fila-totem.1 VERBATIM)
add_custom_target(fila_packaging_totem ALL
  DEPENDS ${_gen}/controle-fila-totem/changelog.Debian.gz ${_gen}/man/controle-fila-totem.1.gz)
install(FILES ${_gen}/controle-fila-totem/changelog.Debian.gz DESTINATION ${_doc} COMPONENT totem)
install(FILES ${_gen}/man/controle-fila-totem.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT totem)
install(FILES ${_pkg}/lintian/controle-fila-totem DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        COMPONENT totem)

list(APPEND CPACK_COMPONENTS_ALL totem)
set(CPACK_DEBIAN_TOTEM_PACKAGE_NAME controle-fila-totem)
set(CPACK_DEBIAN_TOTEM_PACKAGE_DEPENDS "libfbclient2, qt6-qpa-plugins, ${_fonts}, adduser")
set(CPACK_DEBIAN_TOTEM_PACKAGE_SUGGESTS "controle-fila-ferramentas, cups-client")
set(CPACK_DEBIAN_TOTEM_DESCRIPTION "totem de senhas de uma fila de senhas
Um programa de toque em tela cheia para a entrada de uma recepção: um botão
grande por tipo de fila, a escolha de atendimento prioritário, e a senha
emitida no banco Firebird que as consoles dos atendentes compartilham,
impressa numa impressora de cupom (ESC/POS por TCP ou por um dispositivo, ou
qualquer fila do CUPS) ou mostrada na tela.
.
Ele abre com a sessão gráfica (uma entrada de início automático XDG), ou
como unidade systemd de usuário que o reabre depois de uma falha; o comando
é controle-fila-totem, e a configuração, /etc/controle-fila/totem.conf.")
set(CPACK_DEBIAN_TOTEM_PACKAGE_CONTROL_EXTRA
    "${_pkg}/debian/controle-fila-totem/postinst;${_pkg}/debian/controle-fila-totem/postrm;${_pkg}/debian/controle-fila-totem/conffiles")
