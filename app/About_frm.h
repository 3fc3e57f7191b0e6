// The splash shown during start-up and the modal About box: the splash picture with the product name,
// subtitle, version line and web-site address. In splash mode a black strip at the bottom carries the
// start-up progress text. GUI thread only.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;

class TAboutForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr const char *WebSite = "www.example.com";
    static constexpr const char *Subtitle = "Audio measurement workbench";

    // Reads the splash picture from the resource library (none if it cannot be read) and the version of
    // programFile (empty: the running program; a file without a version shows 0.0.0 build 0).
    explicit TAboutForm(QWidget *owner, const QString &programFile = QString(),
                        const QString &libraryFile = QStringLiteral("glyphlib.so"));

    // Splash mode: shows the progress strip with this text and grows the window by its height.
    void SetStatusText(const QString &text);
    QString StatusText() const;
    bool StatusVisible() const;
    QString VersionLine() const;
    bool HasPicture() const;

    void FormClick();
    void Label5Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *Image1 = nullptr;
    QFrame *GroupBox1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Panel1 = nullptr;
};
