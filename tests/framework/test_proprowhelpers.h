// Owners for property-row tests: a plain form and an instrument that record every
// ApplyPropertyList, and a few helpers to find rows and count the messages the frame received.
#pragma once

#include "Frameworktesthelpers.h"

#include "framework/Proprow.h"
#include "framework/Proprowbox.h"

#include <functional>
#include <vector>

struct TAppliedRow {
    int row = -1;
    int apply1 = 0;
    int apply2 = 0;
    QString line;  // the row's value line when the form was told
};

class TRecordingForm : public TBaseIxoForm {
    Q_OBJECT

public:
    explicit TRecordingForm(QWidget *owner);

    void ApplyPropertyList(TPropertyRow *row, int apply1, int apply2) override;
    Q_INVOKABLE void SetTemp(QObject *sender);

    // Sets both lists at once: pairs of descriptor and value line.
    void SetList(const std::vector<std::pair<QString, QString>> &rows);

    std::vector<TAppliedRow> applied;
    std::function<void(TPropertyRow *)> onApply;
    int setTempCalls = 0;
    QObject *setTempSender = nullptr;
};

// An instrument whose BuildPropertyList gives `list` (counting the calls).
class TListInstrument : public TTestInstrument {
    Q_OBJECT

public:
    using TTestInstrument::TTestInstrument;

    void BuildPropertyList() override;
    void ApplyPropertyList(TPropertyRow *row, int apply1, int apply2) override;
    void SaveSettings() override { ++saveSettingsCalls; }
    void UpdateAppearance(QObject *sender) override;

    std::vector<std::pair<QString, QString>> list;
    std::vector<TAppliedRow> applied;
    std::function<void(TPropertyRow *)> onApply;
    int buildCalls = 0;
    int saveSettingsCalls = 0;
    int updateCalls = 0;
    QObject *updateSender = nullptr;
    QStringList updateValues;  // the sheet's value lines when the update method ran
};

int CountMessages(const TFakeMainFrame &frame, quint32 message, qintptr lParam);
