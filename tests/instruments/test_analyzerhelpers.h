// Shared pieces of the analyzer tests: a main window with an MDI area and the component registry
// that counts the notices instruments send it, private settings and scripted dialogs, the loopback
// device running as fast as the streams allow, and waiting while the GUI thread keeps serving.
#pragma once

#include "framework/Ixomessages.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "platform/Guirequests.h"
#include "platform/Loopback.h"
#include "platform/Modalui.h"
#include "platform/Registrystore.h"
#include "settings/Config.h"
#include "test_instrumentframe.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

class TAnalyzerTestFrame : public TInstrumentTestFrame, public TMessageTarget
{
public:
    qintptr WndProc(quint32 message, quintptr, qintptr lParam) override
    {
        if (message == WM_UPDATE_STATE)
            ++updateStates;
        if (message == WM_SET_MODIFIED && lParam == 1)
            ++modified;
        return 0;
    }

    int updateStates = 0;
    int modified = 0;
};

class AnalyzerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        TRegistryStore::SetRegistryFile(dir.filePath(QStringLiteral("Ixo.reg")));
        SetAudioBackends(LoopbackOnly);
        SetLoopbackClock({true, 1.0, 2000});
        SetLoopbackDut({});
        auto scripted = std::make_unique<TScriptedModalUi>();
        ui = scripted.get();
        previousUi = SetModalUi(std::move(scripted));
        // 48000 Hz, the rate the loopback tests play at.
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 1);
        frame = std::make_unique<TAnalyzerTestFrame>();
    }
    void TearDown() override
    {
        frame.reset();
        SetModalUi(std::move(previousUi));
        SetLoopbackClock({});
        TRegistryStore::SetRegistryFile(QString());
    }

    TAnalyzerForm *Make(int subkind, const QString &name = QStringLiteral("Analyzer1"))
    {
        return new TAnalyzerForm(frame.get(), nullptr, 3, subkind, name, &set);
    }

    // Serves the GUI thread (end handlers, repaints) until done() holds; false after the limit.
    template <typename Pred> static bool WaitUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            ServeGuiRequests(1);
            QCoreApplication::processEvents();
        }
        return true;
    }

    QTemporaryDir dir;
    mset set;
    TScriptedModalUi *ui = nullptr;
    std::unique_ptr<IModalUi> previousUi;
    std::unique_ptr<TAnalyzerTestFrame> frame;
};
