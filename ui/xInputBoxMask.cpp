#include "ui/xInputBoxMask.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>

namespace {

// Styles draw their own bullet for hidden text; the installations' operators
// know this dialog by its asterisks.
class AsteriskStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TImputBoxMask::TImputBoxMask(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Panel1(new QFrame(this)), Label1(new QLabel(QStringLiteral("Digite a Chave"), Panel1)),
      EditChave(new QLineEdit(Panel1)), BitBtn1(new QPushButton(QStringLiteral("&Ok"), this))
{
    setWindowTitle(QStringLiteral("Entre com a Chave"));
    QFont f(QStringLiteral("System"));
    f.setPixelSize(11);
    f.setBold(true);
    setFont(f);
    setFixedSize(250, 90);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // Etched edge: lowered outside, raised inside.
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setMidLineWidth(0);
    Panel1->setGeometry(0, 0, 250, 54);

    Label1->move(8, 5);
    Label1->adjustSize();

    EditChave->setGeometry(8, 23, 233, 22);
    EditChave->setFrame(false);
    auto* style = new AsteriskStyle;
    style->setParent(this);
    EditChave->setStyle(style);
    EditChave->setEchoMode(QLineEdit::Password);

    BitBtn1->setGeometry(31, 60, 184, 25);
    // Enter in the field must not close the dialog: the button is nobody's default.
    BitBtn1->setAutoDefault(false);
    BitBtn1->setDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    setTabOrder(EditChave, BitBtn1);
    EditChave->setFocus();

    // Centred on the screen rather than over the window that opens it: at
    // start-up there is no window yet.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(screen->availableGeometry().center());
        setGeometry(r);
    }
}
