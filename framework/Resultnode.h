#pragma once
// A node of a test cycle's result tree, built by ReportResult on the sequencer thread as plain data;
// the operator panel shows the tree on the GUI thread. No widget is touched off the GUI thread.
#include <QString>

#include <vector>

struct TResultNode {
    enum Image { Failed = 10, Passed = 11, Informational = 12 };  // image indexes of the panel's result tree

    QString text;
    int imageIndex = -1;  // -1: none
    std::vector<TResultNode> children;

    TResultNode &Add(const QString &childText, int childImage = -1)
    {
        children.push_back(TResultNode{childText, childImage, {}});
        return children.back();
    }
};
