// Where the main window opens on the screens there are: a first start at
// three quarters of the primary screen, a saved place cut to its screen and
// brought back from a screen that is gone.
#include "ui/window_settings.h"

#include <gtest/gtest.h>

namespace {

struct TPlacementCase {
    const char* Name;
    QRect Saved;          // invalid: a first start
    QList<QRect> Screens; // available geometry, the primary first
    QRect Expected;
};

} // namespace

TEST(WindowPlacement, FitsTheScreensThereAreNow)
{
    const QRect laptop(0, 0, 1280, 800);
    const QRect laptopPanel(0, 32, 1280, 768); // a panel along the top
    const QRect monitor(1280, 0, 1920, 1080);
    const TPlacementCase cases[] = {
        {"first start, a small screen", QRect(), {laptop}, QRect(160, 100, 960, 600)},
        {"first start under a panel", QRect(), {laptopPanel}, QRect(160, 128, 960, 576)},
        {"first start on the primary of two", QRect(), {monitor, laptop}, QRect(1520, 135, 1440, 810)},
        {"saved within its screen", QRect(40, 30, 900, 640), {laptop}, QRect(40, 30, 900, 640)},
        {"saved on the second screen", QRect(1400, 100, 900, 700), {laptop, monitor}, QRect(1400, 100, 900, 700)},
        {"saved from a larger screen", QRect(100, 100, 1900, 1000), {laptop}, QRect(0, 0, 1280, 800)},
        {"saved running off the right", QRect(900, 500, 700, 500), {laptop}, QRect(580, 300, 700, 500)},
        {"saved under the panel", QRect(10, 0, 600, 400), {laptopPanel}, QRect(10, 32, 600, 400)},
        {"saved on a monitor unplugged", QRect(2000, 200, 800, 600), {laptop}, QRect(1280 - 800, 200, 800, 600)},
        {"saved far above every screen", QRect(-3000, -3000, 640, 480), {laptop}, QRect(0, 0, 640, 480)},
    };
    for (const TPlacementCase& c : cases)
        EXPECT_EQ(FitWindowRect(c.Saved, c.Screens), c.Expected) << c.Name;
}
