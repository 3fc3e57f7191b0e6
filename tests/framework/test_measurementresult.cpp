// The measurement-result contract every reporting instrument follows: the instrument node and its
// rows, the JSON skeleton with the instrument's keys between the identity and "OverallResult", the
// pass and fail words, a missing measurement and a value that is no number, and the cycle's
// Measurements text.
#include "Frameworktesthelpers.h"
#include "framework/Limitsreport.h"
#include "framework/Measurementresult.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace {

// The backslash and the quotes in the title are there to force escaping in the JSON, while the
// tree shows the title unchanged.
const MeasurementResult::Identity Meter{QStringLiteral("Meter1"), QStringLiteral("Level \\ \"A\""), 5, 12};
// The start of each JSON text for this identity, with a backslash before each special character of
// the title. The tests compare whole texts byte for byte, so the order of the keys is part of the
// contract.
const QByteArray MeterHead =
    "{\"MeasureName\":\"Meter1\",\"MeasureTitle\":\"Level \\\\ \\\"A\\\"\",\"MeasureClass\":5,\"MeasureType\":12,";

}  // namespace

// The constructor writes the identity, each later call adds its key and row in the order of the
// calls, and Finish closes the object with the overall result. Text() is compared only after
// Finish.
TEST(MeasurementResult, SkeletonWithTheInstrumentsKeysBetween)
{
    TResultNode cycle;
    // A row already in the cycle shows that the instrument's node is appended after it, as
    // children[1].
    cycle.Add(QStringLiteral("Serial: 42"), TResultNode::Information);
    MeasurementResult r(Meter, &cycle);
    r.AddRow(QStringLiteral("Level: 1.000 V"), TResultNode::Information);
    r.Json().AddNumber(QStringLiteral("Level"), 1.0);
    r.CheckLimits(true);
    // Two conventions meet here: Finish returns 0 for a pass and -1 for a failure, while the JSON
    // has 1 for a pass and 0 for a failure.
    EXPECT_EQ(r.Finish(), 0);
    EXPECT_EQ(r.Text(), MeterHead + "\"Level\":1,\"Limits\":1,\"OverallResult\":1}");
    ASSERT_EQ(cycle.children.size(), 2u);
    const TResultNode &node = cycle.children[1];
    EXPECT_EQ(node.text, Meter.title);
    // The node's own image shows the overall result, not that of a single row.
    EXPECT_EQ(node.imageIndex, TResultNode::Passed);
    ASSERT_EQ(node.children.size(), 2u);
    EXPECT_EQ(node.children[0].imageIndex, TResultNode::Information);
    EXPECT_EQ(node.children[1].text, QStringLiteral("Limits: PASSED"));
    EXPECT_EQ(node.children[1].imageIndex, TResultNode::Passed);

    // Without a tree only the JSON is written.
    MeasurementResult alone(Meter, nullptr);
    alone.CheckLimits(false);
    EXPECT_EQ(alone.Finish(), -1);
    EXPECT_EQ(alone.Text(), MeterHead + "\"Limits\":0,\"OverallResult\":0}");
}

TEST(MeasurementResult, FailuresAndThePanelsWords)
{
    // The panel's words come from the tree's root, each only when set.
    TResultNode root;
    // Only the fail word is set, so the pass word must fall back to PASSED.
    root.failText = QStringLiteral("NOK");
    TResultNode cycle;
    MeasurementResult r(Meter, &cycle, &root);
    EXPECT_EQ(r.PassWord(), QStringLiteral("PASSED"));
    EXPECT_EQ(r.FailWord(), QStringLiteral("NOK"));
    // The call hands back the state it was given and, on false, writes a failed row and key. That
    // failure sticks: the limits pass afterwards and the overall result is still 0.
    EXPECT_FALSE(r.CheckMeasured(false));
    // The second argument changes only the text of the row; the JSON key stays "Limits".
    r.CheckLimits(true, QStringLiteral("Limit: "));
    EXPECT_EQ(r.Finish(), -1);
    EXPECT_EQ(r.Text(), MeterHead + "\"Measurement\":0,\"Limits\":1,\"OverallResult\":0}");
    const TResultNode &node = cycle.children.at(0);
    EXPECT_EQ(node.imageIndex, TResultNode::Failed);
    EXPECT_EQ(node.children.at(0).text, QStringLiteral("Measurement: NOK"));
    EXPECT_EQ(node.children.at(0).imageIndex, TResultNode::Failed);
    EXPECT_EQ(node.children.at(1).text, QStringLiteral("Limit: PASSED"));

    // A number that is not one fails the result though no check failed.
    MeasurementResult nan(Meter, nullptr);
    // JSON has no NaN, so the number is written as null, and writing it is what fails the result.
    nan.Json().AddNumber(QStringLiteral("Level"), std::numeric_limits<double>::quiet_NaN());
    // A measurement that is there leaves no trace: no "Measurement" key appears in the text below.
    EXPECT_TRUE(nan.CheckMeasured(true));
    nan.CheckLimits(true);
    EXPECT_EQ(nan.Finish(), -1);
    EXPECT_EQ(nan.Text(), MeterHead + "\"Level\":null,\"Limits\":1,\"OverallResult\":0}");
}

TEST(MeasurementResult, MeasurementsJoinTheReportsOfACycle)
{
    // Holds the reports joined by commas but without the brackets, which MeasurementsArray adds
    // when the list is read.
    QByteArray measurements;
    MeasurementResult::AppendMeasurement(measurements, QByteArray());  // a base instrument's: nothing
    EXPECT_EQ(MeasurementResult::MeasurementsArray(measurements), QByteArray("[]"));
    MeasurementResult first(Meter, nullptr);
    first.Finish();
    MeasurementResult second({QStringLiteral("TS1"), QStringLiteral("TS"), 50, 0}, nullptr);
    second.CheckMeasured(false);
    second.Finish();
    MeasurementResult::AppendMeasurement(measurements, first.Text());
    // An empty report between two real ones must not leave a second comma, which would make the
    // array invalid.
    MeasurementResult::AppendMeasurement(measurements, QByteArray());
    MeasurementResult::AppendMeasurement(measurements, second.Text());
    EXPECT_EQ(measurements, first.Text() + ',' + second.Text());
    // Parsed by Qt's own reader, so the joined text is shown to be valid JSON and not merely equal
    // to an expected string.
    const QJsonArray array = QJsonDocument::fromJson(MeasurementResult::MeasurementsArray(measurements)).array();
    ASSERT_EQ(array.size(), 2);
    // The missing measurement of the second report arrives as 0, which also shows that the reports
    // keep their order.
    EXPECT_EQ(array[1].toObject().value(QStringLiteral("OverallResult")).toInt(), 0);
}

// Adds nothing to FrameworkTest but a suite name of its own. The tests in it need that set-up
// because they create real instrument forms.
class LimitsReportTest : public FrameworkTest
{
};

TEST_F(LimitsReportTest, TheSharedLimitReportStoresItsResultInTheForm)
{
    TFakeMainFrame frame;
    mset set;
    TTestInstrument form(&frame, nullptr, 2, 0, QStringLiteral("Impulse1"), &set);
    form.Title = QStringLiteral("Impulse");
    TResultNode cycle;
    EXPECT_EQ(ReportLimitsVerdict(form, &cycle, true), 0);
    EXPECT_EQ(form.resultJson, QByteArray("{\"MeasureName\":\"Impulse1\",\"MeasureTitle\":\"Impulse\","
                                          "\"MeasureClass\":2,\"MeasureType\":0,\"Limits\":1,\"OverallResult\":1}"));
    EXPECT_EQ(cycle.children.at(0).children.at(0).text, QStringLiteral("Limits: PASSED"));
    // No tree is passed this time, and the JSON is stored all the same. It replaces the text of
    // the first report.
    EXPECT_EQ(ReportLimitsResult(form, nullptr, nullptr, false, true), -1);
    EXPECT_EQ(form.resultJson, QByteArray("{\"MeasureName\":\"Impulse1\",\"MeasureTitle\":\"Impulse\","
                                          "\"MeasureClass\":2,\"MeasureType\":0,\"Measurement\":0,\"Limits\":0,"
                                          "\"OverallResult\":0}"));
}

TEST_F(LimitsReportTest, ReadoutVerdictsFollowTheContract)
{
    TFakeMainFrame frame;
    mset set;
    TTestInstrument form(&frame, nullptr, 52, 0, QStringLiteral("Spl1"), &set);
    form.Title = QStringLiteral("Level");
    const QByteArray head = "{\"MeasureName\":\"Spl1\",\"MeasureTitle\":\"Level\",\"MeasureClass\":52,\"MeasureType\":0,";
    // value and limit are texts that go into the JSON as they stand, so 94.000 keeps its zeros,
    // where AddNumber wrote 1.0 as 1.
    readoutverdict v;
    v.nodeText = QStringLiteral("Spl [94.0 dB Spl]");
    v.key = QStringLiteral("Spl");
    v.value = QStringLiteral("94.000");
    v.limitKey = QStringLiteral("SplLimit");
    v.limit = QStringLiteral("1");
    v.resultKey = QStringLiteral("SplLimitResult");
    v.limitEnabled = true;
    v.pass = false;

    // The operator panel's words in the value's row.
    TResultNode root;
    root.passText = QStringLiteral("GOOD"), root.failText = QStringLiteral("SCRAP");
    TResultNode cycle;
    EXPECT_EQ(ReportReadoutVerdict(form, &cycle, v, &root), -1);
    // The failed limit appears twice, as SplLimitResult and as the overall result; the return
    // value says the same with -1.
    EXPECT_EQ(form.resultJson, head + "\"Spl\":94.000,\"SplLimit\":1,\"SplLimitResult\":0,\"OverallResult\":0}");
    ASSERT_EQ(cycle.children.size(), 1u);
    EXPECT_EQ(cycle.children[0].imageIndex, TResultNode::Failed);
    EXPECT_EQ(cycle.children[0].children.at(0).text, QStringLiteral("Spl [94.0 dB Spl]: SCRAP"));
    v.pass = true;
    // Each report appends a node, so without this reset children[0] would still be the one before.
    cycle = {};
    EXPECT_EQ(ReportReadoutVerdict(form, &cycle, v, &root), 0);
    EXPECT_EQ(cycle.children[0].children.at(0).text, QStringLiteral("Spl [94.0 dB Spl]: GOOD"));
    EXPECT_EQ(cycle.children[0].children.at(0).imageIndex, TResultNode::Passed);

    // Without a limit the value is information; a value that is no number never passes.
    v.limitEnabled = false, v.limit = QStringLiteral("0");
    cycle = {};
    EXPECT_EQ(ReportReadoutVerdict(form, &cycle, v), 0);
    EXPECT_EQ(cycle.children[0].children.at(0).text, QStringLiteral("Spl [94.0 dB Spl]"));
    EXPECT_EQ(cycle.children[0].children.at(0).imageIndex, TResultNode::Information);
    // pass is still true and no limit is enabled, so the text null alone causes the failure.
    v.value = QStringLiteral("null");
    cycle = {};
    EXPECT_EQ(ReportReadoutVerdict(form, &cycle, v), -1);
    EXPECT_EQ(form.resultJson, head + "\"Spl\":null,\"SplLimit\":0,\"SplLimitResult\":0,\"OverallResult\":0}");
    // No root was passed in this call, so the word is the default FAILED and not SCRAP.
    EXPECT_EQ(cycle.children[0].children.at(0).text, QStringLiteral("Spl [94.0 dB Spl]: FAILED"));

    // No verdict: the head and the overall result alone.
    EXPECT_EQ(ReportReadoutVerdict(form, nullptr, std::nullopt), 0);
    // The text of the failed report is replaced as a whole; with nothing to judge the result
    // counts as passed.
    EXPECT_EQ(form.resultJson, head + "\"OverallResult\":1}");
}
