# The administrator's guide the packages install: the README's sections from
# the call panel display to the administration of an installation, as they
# stand, so the guide and the README cannot say different things. Pictures
# are left out (they are not installed). Run as
#   cmake -DREADME=README.md -DSAIDA=administracao.md -P AdminGuide.cmake
file(READ "${README}" texto)
string(FIND "${texto}" "\n## The call panel display" inicio)
string(FIND "${texto}" "\n## Performance" fim)
if(inicio LESS 0 OR fim LESS inicio)
  message(FATAL_ERROR "AdminGuide.cmake: the README's sections were not found")
endif()
math(EXPR tamanho "${fim} - ${inicio}")
string(SUBSTRING "${texto}" ${inicio} ${tamanho} guia)
string(REGEX REPLACE "\n!\\[[^]\n]*\\]\\([^)\n]*\\)\n" "\n" guia "${guia}")
file(WRITE "${SAIDA}" "# Controle de Fila: administration\n\nFrom the project's README; the manual pages (man painel, man fila-admin,\nman controle-fila) list every option.\n${guia}")
