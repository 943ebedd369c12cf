#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Lists the records an operation failed to process, one failure per line.
class TFrm_Clt_ShowBillInfo : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_ShowBillInfo(QWidget* owner = nullptr);

    void setFailureText(const QString& text);
    QPlainTextEdit* memo() const { return Memo1; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* Label3;
    QLabel* Label1;
    QLabel* Label2;
    QPlainTextEdit* Memo1;
    QPushButton* BitBtn3;
};
