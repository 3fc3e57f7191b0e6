#pragma once
// One data-processing request, filled by the data-processing dialog and handed to ProcessData.

struct procparams {
    // 1 dB scaling, 2 sum, 3 difference, 4 multiply, 5 divide, 6 combine, 7 merge,
    // 8 microphone in the box.
    int operation = 0;
    int option = 0;
    double value1 = 0.0;
    double value2 = 0.0;
};
