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
    QPlainTextEdit* memo() const { return m_failureList; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_leadLabel;
    QLabel* m_failedLabel;
    QLabel* m_tailLabel;
    QPlainTextEdit* m_failureList;
    QPushButton* m_exitButton;
};
