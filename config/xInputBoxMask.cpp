#include "xInputBoxMask.h"

#include <QLineEdit>

TImputBoxMask::TImputBoxMask(QWidget* parent) : QDialog(parent), EditChave(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("Entre com a Chave"));
    EditChave->setEchoMode(QLineEdit::Password);
}
