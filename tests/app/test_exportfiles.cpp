// The files a first export writes, through the ribbon's commands on a real instrument: a graph is
// written as the image type its file name says (the type list decides only for a name that says
// none), and on a fresh install the data export works with Ok from the formats the program ships.
#include "Instrumenttesthelpers.h"
#include "framework/Exportgraph_frm.h"
#include "framework/Formats.h"
#include "framework/Impexp_frm.h"

#include <QComboBox>
#include <QFile>
#include <QImageReader>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

class ExportFiles : public FrameTest
{
  protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        QFile::remove(FormatsFilePath());  // a fresh install
        analyzer = frame->CreateInstrument(QStringLiteral("Analyzer1"), 3, 1);
        ASSERT_NE(analyzer, nullptr);
        frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(analyzer->parentWidget()));
        {
            auto d = analyzer->Data();
            d->traceX = {100.0f, 1000.0f, 10000.0f};
            d->traceA = {-20.0f, -6.5f, -40.125f};
            d->traceB = {-21.0f, -7.5f, -41.25f};
            d->traceCount = 2;
        }
        frame->RefreshCommands();
    }

    // Runs a ribbon command whose modal dialog `work` then operates as a person would.
    template <class Dialog> void Run(const char *command, const std::function<void(Dialog *)> &work)
    {
        bool opened = false;
        QTimer::singleShot(0, frame.get(), [&] {
            auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr) << command;
            opened = true;
            work(dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        Trigger(command);
        EXPECT_TRUE(opened) << command;
    }

    int Warnings() const
    {
        return int(std::count_if(rui->log.begin(), rui->log.end(),
                                 [](const auto &c) { return c.kind == TScriptedModalUi::Kind::MessageBox; }));
    }

    static QStringList Lines(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    TBaseIxoInstrumentForm *analyzer = nullptr;
};

TEST_F(ExportFiles, AGraphIsWrittenAsTheTypeItsNameSays)
{
    struct Case {
        const char *answer;
        int picked;  // -1: the type list left as it opens (JPEG first)
        const char *written;
        QByteArray format;
    };
    const Case cases[] = {
        {"graph1.png", -1, "graph1.png", "png"},
        {"graph2.BMP", TExportGraphForm::Png, "graph2.BMP", "bmp"},
        {"graph3", TExportGraphForm::Png, "graph3.png", "png"},
        {"graph4", -1, "graph4.jpeg", "jpeg"},
    };
    for (const Case &c : cases) {
        rui->saveFileAnswers = {dir.filePath(QString::fromLatin1(c.answer))};
        rui->saveFilterAnswers.clear();
        if (c.picked >= 0)
            rui->saveFilterAnswers = {c.picked};
        Run<TExportGraphForm>("actExportGraph", [](TExportGraphForm *d) { d->btn_OkClick(); });
        QImageReader reader(dir.filePath(QString::fromLatin1(c.written)));
        EXPECT_EQ(reader.format(), c.format) << c.answer;
        EXPECT_EQ(reader.size(), QSize(640, 480)) << c.answer;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("graph1.png.jpeg"))));
    EXPECT_EQ(Warnings(), 0);
}

TEST_F(ExportFiles, TheFirstDataExportOfAFreshInstallWorksWithOk)
{
    // The shipped formats, the first chosen: Ok alone writes the traces as CSV.
    QStringList formats;
    rui->saveFileAnswers = {dir.filePath(QStringLiteral("trace"))};
    Run<TImportExportForm>("actExportData", [&](TImportExportForm *d) {
        for (int i = 0; i < d->ComboBox3->count(); ++i)
            formats << d->ComboBox3->itemText(i);
        d->Button1Click();
    });
    EXPECT_EQ(Warnings(), 0) << "no column to tick first";
    EXPECT_EQ(formats, (QStringList{QStringLiteral("CSV (comma-separated)"), QStringLiteral("Text (tab-separated)"),
                                    QStringLiteral("Clipboard (tab-separated)")}));
    EXPECT_EQ(Lines(dir.filePath(QStringLiteral("trace.csv"))),
              (QStringList{QStringLiteral("100.000,-20.000,-21.000"), QStringLiteral("1000.000,-6.500,-7.500"),
                           QStringLiteral("10000.000,-40.125,-41.250")}));

    // The tab-separated text file, in the locale's decimal mark.
    rui->saveFileAnswers = {dir.filePath(QStringLiteral("trace"))};
    Run<TImportExportForm>("actExportData", [](TImportExportForm *d) {
        d->ComboBox3->setCurrentIndex(1);
        d->ComboBox3Change();
        d->Button1Click();
    });
    const QStringList text = Lines(dir.filePath(QStringLiteral("trace.txt")));
    ASSERT_EQ(text.size(), 3);
    EXPECT_EQ(text[1].split(u'\t').size(), 3) << text[1].toStdString();

    // The clipboard one asks for no file.
    Run<TImportExportForm>("actExportData", [](TImportExportForm *d) {
        d->ComboBox3->setCurrentIndex(2);
        d->ComboBox3Change();
        d->Button1Click();
    });
    EXPECT_EQ(LastCall().kind, TScriptedModalUi::Kind::SetClipboardText);
    EXPECT_EQ(rui->clipboardText.count(u'\n'), 3);
    EXPECT_EQ(Warnings(), 0);
}

}  // namespace
