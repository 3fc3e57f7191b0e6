#pragma once
// TExportGraphForm: the modal "Export graph" dialog. It has the owner instrument paint its plot
// into a picture of a chosen size, in colour or black and white, and puts the picture on the
// clipboard or saves it as a JPEG, PNG or 24-bit BMP file (written atomically). GUI thread; the
// file and clipboard dialogs go through the program's modal interface.
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QPushButton;
class TBaseIxoInstrumentForm;

class TExportGraphForm : public QDialog {
    Q_OBJECT

public:
    // The file types of the save dialog, in its list order.
    enum FileType { Jpeg = 0, Png = 1, Bitmap24 = 2 };
    // The picture sizes offered, in list order; the first is the default.
    static constexpr std::array<QSize, 4> Sizes{QSize(640, 480), QSize(800, 600), QSize(1024, 768),
                                                QSize(2048, 1536)};
    static const QString FileFilter;

    explicit TExportGraphForm(TBaseIxoInstrumentForm *owner);

    // Renders, then puts the picture on the clipboard or asks for a file and saves it, and closes.
    // A failed save shows why and leaves the dialog open; so does declining to replace a file.
    void btn_OkClick();
    void btn_CancelClick();

    // The picture the owner paints at the chosen size (24 bits, white behind the plot).
    QImage RenderGraph() const;
    // The image type a file name's extension names (jpeg, jpg, jpe, png, bmp, dib in any letter
    // case), or none.
    static std::optional<FileType> TypeOfExtension(const QString &fileName);
    // The type a save dialog's answer is written as: the one its extension names, else the one
    // picked in the dialog's type list.
    static FileType ChosenType(const QString &chosen, FileType filterType);
    // The file name a save dialog's answer becomes: kept when its extension names an image type,
    // else with the extension of type added (".jpeg", ".png", ".bmp").
    static QString FinalFileName(const QString &chosen, FileType type);
    // Encodes and writes the picture atomically; false with the reason in error.
    static bool SaveImage(const QImage &image, const QString &fileName, FileType type, QString *error);

    QComboBox *ComboBox1 = nullptr;  // "Destination": "File", "Clipboard"
    QComboBox *ComboBox4 = nullptr;  // "Image resolution"
    QCheckBox *CheckBox1 = nullptr;  // black and white
    QPushButton *btn_Ok = nullptr;
    QPushButton *btn_Cancel = nullptr;

protected:
    // The dialog sees the keys before its controls: Ctrl+Enter acts as Ok, Esc as Cancel.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    bool HandleKey(QKeyEvent *event);

    QPointer<TBaseIxoInstrumentForm> owner_;
};
