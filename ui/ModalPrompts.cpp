#include "ui/ModalPrompts.h"

#include "ui/xInputBoxMask.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>

void ModalPrompts::errorBox(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void ModalPrompts::messageBox(const QString& text)
{
    // A carriage return breaks the line, as in the system's own message boxes.
    QString shown = text;
    // The pair is replaced first; otherwise its lone carriage return would become a second line
    // break and "a\r\nb" would show an empty line.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), shown, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

QString ModalPrompts::askKey()
{
    TImputBoxMask dialog;
    dialog.exec();
    return dialog.EditChave->text();
}

bool ModalPrompts::confirmBox(const QString& text)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
    // Escape or closing the box counts as Cancel, so only OK gives true.
    return box.exec() == QMessageBox::Ok;
}
