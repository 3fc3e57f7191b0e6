// A continuous instrument's failed start as its result, on the measurement-result contract: the
// same JSON when it is recorded and when it is reported, the rows with the operator panel's fail
// word, and nothing once a start succeeded.
#include "test_analyzerhelpers.h"

#include "framework/Resultnode.h"
#include "instruments/Startfailure.h"

TEST_F(AnalyzerTest, AFailedStartIsReportedOnTheResultContract)
{
    TAnalyzerForm *form = Make(1, QStringLiteral("Gen1"));
    form->Title = QStringLiteral("Tone \"1k\"");
    TStartFailure failure;
    const QByteArray json = "{\"MeasureName\":\"Gen1\",\"MeasureTitle\":\"Tone \\\"1k\\\"\",\"MeasureClass\":3,"
                            "\"MeasureType\":1,\"Error\":\"No device\\nat all\",\"OverallResult\":0}";
    failure.Record(*form, QStringLiteral("No device\nat all"));
    EXPECT_EQ(form->resultJson, json);
    EXPECT_EQ(form->resultText, QStringLiteral("No device\nat all"));

    TResultNode root;
    root.failText = QStringLiteral("SCRAP");
    TResultNode cycle;
    EXPECT_EQ(failure.Report(*form, &cycle, &root), -1);
    EXPECT_EQ(form->resultJson, json);
    ASSERT_EQ(cycle.children.size(), 1u);
    EXPECT_EQ(cycle.children[0].text, form->Title);
    EXPECT_EQ(cycle.children[0].imageIndex, TResultNode::Failed);
    ASSERT_EQ(cycle.children[0].children.size(), 2u);
    EXPECT_EQ(cycle.children[0].children[0].text, QStringLiteral("Start: SCRAP"));
    EXPECT_EQ(cycle.children[0].children[1].text, QStringLiteral("No device\nat all"));

    failure.Clear(*form);
    cycle = {};
    EXPECT_EQ(failure.Report(*form, &cycle), 0);
    EXPECT_TRUE(cycle.children.empty());
    EXPECT_TRUE(form->resultJson.isEmpty());
    EXPECT_TRUE(form->CloseForm());
}
