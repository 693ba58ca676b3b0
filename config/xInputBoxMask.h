#pragma once

#include <QDialog>

class QLineEdit;

// The key dialog shown at start-up when config.ini holds no decoding key.
class TImputBoxMask : public QDialog {
    Q_OBJECT
public:
    explicit TImputBoxMask(QWidget* parent = nullptr);
    QLineEdit* EditChave;
};
