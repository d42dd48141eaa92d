#include "boxsalvage.h"

#include "boxerror.h"
#include "framefinder.h"

namespace {

// How often, in bytes looked at, progress is told.
constexpr qint64 progressStep = 1024 * 1024;

} // namespace

BoxSalvage::Result BoxSalvage::scan(QByteArrayView bytes, const std::function<void(BoxFrame &&)> &onFrame,
                                    const std::function<void(qint64 done)> &onProgress)
{
    Result result;
    const FrameFinder finder(bytes);
    const qint64 size = bytes.size();
    qint64 at = 0;
    qint64 nextReport = progressStep;
    bool inRun = false;
    while (at < size) {
        if (onProgress && at >= nextReport) {
            onProgress(at);
            nextReport = at + progressStep;
        }
        if (const qint64 length = finder.frameAt(at)) {
            try {
                onFrame(BoxFrame::decode(bytes.sliced(at, length).toByteArray(), at));
                ++result.frames;
                at += length;
                inRun = false;
                continue;
            } catch (const BoxError &) {
                // The finder and the decoder check the same things; should
                // they ever differ, the frame is not used.
            }
        }
        if (!inRun)
            ++result.damagedRuns;
        inRun = true;
        ++result.skippedBytes;
        ++at;
    }
    if (onProgress)
        onProgress(size);
    return result;
}
