#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The key dialog shown at start-up when config.ini holds no decoding key.
// Whoever shows it reads EditChave however it was closed: there is no cancel,
// and closing it from the title bar still hands over what was typed.
class TImputBoxMask : public QDialog {
    Q_OBJECT
public:
    explicit TImputBoxMask(QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* Label1;
    QLineEdit* EditChave;
    QPushButton* BitBtn1;
};
