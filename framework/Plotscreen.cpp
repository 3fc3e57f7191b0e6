/*
 * Composes a finished plot into the picture kept for display, then lets a worker or GUI thread
 * request its repaint.
 */
#include "framework/Plotscreen.h"

#include "framework/Plotbuffer.h"
#include "platform/Guirequests.h"

#include <QMetaObject>
#include <QWidget>

#include <cstring>

void ComposePlotBuffers(TPlotBuffers &b, int left, int top)
{
    if (b.frameGraphics && !b.plotAreaBitmap.isNull())
        b.frameGraphics->drawImage(left, top, b.plotAreaBitmap);
    // A frame whose size or format differs from displayBitmap's is not copied, and the old picture
    // stays.
    if (!b.frameBitmap.isNull() && b.displayBitmap.size() == b.frameBitmap.size() &&
        b.displayBitmap.format() == b.frameBitmap.format())
        std::memcpy(b.displayBitmap.bits(), b.frameBitmap.constBits(), std::size_t(b.frameBitmap.sizeInBytes()));
}

void RepaintPlotBox(QWidget *box)
{
    if (!box)
        return;
    if (IsGuiThread())
        box->update();
    else
        QMetaObject::invokeMethod(box, "update", Qt::QueuedConnection);
}
