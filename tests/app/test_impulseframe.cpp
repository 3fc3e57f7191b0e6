// The impulse-response instrument in the real main frame: made by its ribbon command, measured with
// Start through the loopback device, kept as a memory overlay, saved in a measurement set and read
// back with its response and overlay.
#include "Impulseframetest.h"

#include "framework/Ixomessages.h"

#include <QDir>
#include <QFileInfo>

namespace {

TEST_F(ImpulseFrame, RibbonMeasuresKeepsAnOverlayAndTheSetBringsItBack)
{
    ui->inputAnswers.push_back(QStringLiteral("Speaker"));
    Trigger("actImpulseResponse");
    TImpulseMeasureForm *f = Only();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(frame->ActiveInstrument(), f);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Speaker - Impulse Response"));
    ASSERT_TRUE(Enabled("actStart"));

    Trigger("actStart");
    EXPECT_TRUE(f->IsRunning());
    EXPECT_TRUE(Enabled("actStop"));
    EXPECT_FALSE(Enabled("actDataProcess")) << "not while measuring";
    ASSERT_TRUE(WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
    ASSERT_TRUE(f->MeasurementValid());
    std::vector<float> measured;
    {
        auto d = f->Data();
        EXPECT_FLOAT_EQ(std::abs(d->impulseResponse[144]), 32767.0f);
        measured.assign(d->impulseResponse.begin(), d->impulseResponse.begin() + d->impulseLength);
        EXPECT_EQ(d->traceCount, 8192);
    }
    EXPECT_TRUE(frame->Mset.modified);
    EXPECT_TRUE(Enabled("actDataProcess"));

    ui->inputAnswers.push_back(QStringLiteral("First"));
    Trigger("actSetMeasurementasOverlay");
    EXPECT_EQ(f->MemoryCount(), 1);

    frame->Mset.saveMemoryData = 1;
    const QString file = dir.filePath(QStringLiteral("speaker.ixm"));
    ui->saveFileAnswers = {file};
    Trigger("actSaveas");
    ASSERT_TRUE(QFileInfo::exists(file));
    frame->CloseMeasurementSet();
    EXPECT_EQ(Only(), nullptr);

    ui->openFileAnswers = {file};
    Trigger("actOpen");
    TImpulseMeasureForm *g = Only();
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->IsRunning()) << "a read set starts nothing";
    EXPECT_EQ(g->MemoryCount(), 1);
    EXPECT_DOUBLE_EQ(g->settings.sampleRate, 48000);
    auto d = g->Data();
    ASSERT_EQ(d->impulseLength, 16384);
    EXPECT_EQ(std::vector<float>(d->impulseResponse.begin(), d->impulseResponse.begin() + 16384), measured);
    EXPECT_EQ(d->traceCount, 8192) << "the traces are made again from the stored spectrum";
    EXPECT_EQ(g->StepResponse().size(), 16384u);
}

// The ranges sheet refuses a minimum that is not below its maximum, as the analyzer's and the swept
// sine's do: the pair keeps its old values, the warning names it, the rest of the sheet is taken.
TEST_F(ImpulseFrame, RangesRefuseAMinimumAboveItsMaximum)
{
    ui->inputAnswers.push_back(QStringLiteral("Speaker"));
    Trigger("actImpulseResponse");
    TImpulseMeasureForm *f = Only();
    ASSERT_NE(f, nullptr);
    const double fMin = f->FrequencyMin, fMax = f->FrequencyMax, dbMin = f->dBMin, dbMax = f->dBMax;
    ASSERT_NE(f->settings.timeDomainYMin, -0.5);
    OnSheet(f, QStringLiteral("Ranges"), [&](TSubSetupForm *sheet) {
        ASSERT_EQ(sheet->PropertyValues.size(), 25);
        sheet->PropertyValues[6] = QStringLiteral("\"5000\"");  // Frequency Min. above Max.
        sheet->PropertyValues[7] = QStringLiteral("\"100\"");
        sheet->PropertyValues[9] = QStringLiteral("\"-0.5\"");  // Time Y Min.: below its maximum, taken
        sheet->PropertyValues[13] = QStringLiteral("\"-20\"");  // dBv/dBu Min. equal to Max.
        sheet->PropertyValues[14] = QStringLiteral("\"-20\"");
        sheet->btn_OkClick();
    });
    EXPECT_EQ(f->FrequencyMin, fMin);
    EXPECT_EQ(f->FrequencyMax, fMax);
    EXPECT_EQ(f->dBMin, dbMin);
    EXPECT_EQ(f->dBMax, dbMax);
    EXPECT_EQ(f->settings.timeDomainYMin, -0.5);
    EXPECT_EQ(LastCall().icon, IModalUi::Warning);
    EXPECT_EQ(LastCall().text, QStringLiteral("Warning!\n\"Frequency Min. [Hz]\" must be below \"Frequency Max. [Hz]\".\n"
                                              "\"dBv/dBu Min. [dB]\" must be below \"dBv/dBu Max. [dB]\".\n"
                                              "The previous values are kept."));
}

}  // namespace
