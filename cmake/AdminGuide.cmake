# A guide the packages install (the administrator's, administracao.md, and
# the operator's, operacao.md): the repository's page as it stands, so the
# installed guide and the page cannot say different things. Pictures are
# left out (they are not installed), and so are the notes for the guide's
# editors (HTML comments). Run as
#   cmake -DGUIA=docs/administracao.md -DSAIDA=administracao.md -P AdminGuide.cmake
file(READ "${GUIA}" guia)
if(NOT guia MATCHES "^# Controle de Fila: guia d[oa] [^\n]+\n")
  message(FATAL_ERROR "AdminGuide.cmake: ${GUIA} is not one of the guides")
endif()
# Lines that are only a picture, a picture in HTML, or a table row of pictures.
string(REGEX REPLACE "\n!\\[[^]\n]*\\]\\([^)\n]*\\)\n" "\n" guia "${guia}")
string(REGEX REPLACE "\n<img [^\n]*>\n" "\n" guia "${guia}")
# Each match takes the line break the next row begins with: twice.
string(REGEX REPLACE "\n\\|[^\n]*!\\[[^\n]*\n" "\n" guia "${guia}")
string(REGEX REPLACE "\n\\|[^\n]*!\\[[^\n]*\n" "\n" guia "${guia}")
string(REGEX REPLACE "\n\\| \\| \\|\n\\|---\\|---\\|\n" "\n" guia "${guia}")
# A comment is its own paragraph: it goes with the blank line after it.
string(REGEX REPLACE "\n<!--([^-]|-[^-])*-->\n\n?" "\n" guia "${guia}")
file(WRITE "${SAIDA}" "${guia}")
