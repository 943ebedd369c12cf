#pragma once

#include <QDialog>

class LinkLabel;
class QLabel;
class QWidget;

// The about box: the rights notice, the version line with the server's database versions, and the maker's
// contacts. Clicking the messaging number or the site address copies it to the clipboard and opens it. Esc closes.
class TFrm_About : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 546;
    static constexpr int ClientHeight = 358;

    explicit TFrm_About(QWidget* owner = nullptr);

    // "V" + version + "(Build" + build + ")" + "[A" + account db version + "-S" + system db version + "]Windows64位"
    static QString VersionLine();
    // The messaging contact address opened for a number.
    static QString ContactUrl(const QString& number);

    void FormShow();
    void onQqClicked();
    void onSiteLinkClicked();

    QLabel* bannerLabel;
    QWidget* infoPanel;
    QLabel* copyrightLabel;
    QLabel* versionCaption;
    QLabel* versionLabel;
    QLabel* phoneCaption;
    QLabel* phoneLabel;
    QLabel* qqCaption;
    LinkLabel* qqLink;
    QLabel* siteCaption;
    LinkLabel* siteLink;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
