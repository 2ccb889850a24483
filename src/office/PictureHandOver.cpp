/*
 * One mutex-guarded static image holds the hand-over; take swaps in a null image, so each picture
 * put is taken at most once.
 */
#include "office/PictureHandOver.h"

#include <mutex>

namespace Word {

namespace {

std::mutex g_mutex;

QImage& held()
{
    static QImage picture;
    return picture;
}

} // namespace

void PictureHandOver::put(QImage picture)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    held() = std::move(picture);
}

QImage PictureHandOver::take()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return std::exchange(held(), QImage());
}

} // namespace Word
