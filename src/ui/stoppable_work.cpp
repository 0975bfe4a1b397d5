#include "ui/stoppable_work.h"

#include <QTimer>

namespace {

int s_running = 0;
std::function<void()> s_end; // set while a requested end waits for the work

} // namespace

TStoppableWork::TStoppableWork()
{
    ++s_running;
}

TStoppableWork::~TStoppableWork()
{
    if (--s_running > 0 || !s_end)
        return;
    // Queued, so that the work's caller finishes unwinding first.
    QTimer::singleShot(0, [end = std::exchange(s_end, {})] { end(); });
}

bool TStoppableWork::StopRequested()
{
    return static_cast<bool>(s_end);
}

void TStoppableWork::RequestEnd(std::function<void()> end)
{
    if (s_running == 0) {
        end();
        return;
    }
    s_end = std::move(end);
}
