#pragma once
// A node of a test cycle's result tree, built by ReportResult on the sequencer thread as plain data;
// the operator panel shows the tree on the GUI thread. No widget is touched off the GUI thread.
#include <QString>

#include <vector>

struct TResultNode {
    // Image indexes of the panel's result tree: a failed check, a passed one, a plain value
    // (Informational is the same image under the name the read-outs use).
    enum Image { Failed = 10, Passed = 11, Information = 12, Informational = Information };

    QString text;
    int imageIndex = -1;  // -1: none; the selected image is always the same
    // A row that only a fault adds (nothing was measured, the capture was not faithful): a results
    // line gives it no field of its own, so that a unit's line has the same fields either way.
    bool fault = false;
    // What a results line writes for this row where that is not its text (empty: the text). A
    // report that failed while this row, its verdict, says it passed (a fault, a number that is
    // none) writes the fail word there: the tree shows what the check found, the line the verdict.
    QString lineText;
    std::vector<TResultNode> children;
    // Set on the root of the operator panel's tree: the panel's own pass and fail texts, which the
    // reports then write in place of "PASSED" and "FAILED". Empty elsewhere.
    QString passText, failText;

    TResultNode &Add(const QString &childText, int childImage = -1)
    {
        TResultNode child;
        child.text = childText;
        child.imageIndex = childImage;
        children.push_back(std::move(child));
        return children.back();
    }
};
