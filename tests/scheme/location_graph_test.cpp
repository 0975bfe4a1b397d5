// The location graph: the mapping between positions and pixels, the painted
// image of a known scheme, and in the window the readout, a click on each
// view and when the graph repaints.
#include "scheme_rows_fixture.h"

#include "base/clock.h"
#include "playback/playback_channel.h"
#include "playback/playback_row.h"
#include "playback/scheduler.h"
#include "playback/scheme_session.h"
#include "scheme/location_graph.h"
#include "ui/widgets/drawn_tab_bar.h"

#include <QAccessible>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <deque>
#include <set>
#include <tuple>

TEST(LocationGraphMapping, PositionsAndPixelsBothWays)
{
    const struct {
        long double X, V;
        int W, H, Px, Py;
    } toPixel[] = {
        {0, 0, 222, 313, 111, 156},  // 156.5 rounds to even
        {5, -5, 222, 313, 56, 78},   // 55.5 and 78.25
        {10, -10, 222, 313, 0, 0},   // the left and top edges
        {-10, 10, 222, 313, 222, 313}, // the right and bottom edges
        {0, 0, 0, 0, 0, 0},
        // Far off the graph: drawn as if 100 units out, which is off the
        // graph all the same; what is not a number at the listener.
        {1e300L, 0, 222, 313, -999, 156},
        {-1e300L, 1e300L, 222, 313, 1221, 1722}, // 1721.5 rounds to even
        {-INFINITY, NAN, 222, 313, 111, 156},
        {NAN, INFINITY, 222, 313, 111, 156},
    };
    for (const auto& c : toPixel)
        EXPECT_EQ(GraphPixel(c.X, c.V, c.W, c.H), QPoint(c.Px, c.Py)) << double(c.X) << "," << double(c.V);

    const struct {
        int X, Y, W, H;
        float MouseX, MouseY;
    } toMouse[] = {
        {0, 0, 222, 313, -10.0f, -10.0f},
        {111, 0, 222, 313, 0.0f, -10.0f},
        {222, 313, 222, 313, 10.0f, 10.0f},
        {56, 78, 222, 313, float(56.0L / 222 * 20 - 10), float(78.0L / 313 * 20 - 10)},
    };
    for (const auto& c : toMouse) {
        const TGraphMouse mouse = GraphMouseUnits(c.X, c.Y, c.W, c.H);
        EXPECT_EQ(mouse.X, c.MouseX) << c.X;
        EXPECT_EQ(mouse.Y, c.MouseY) << c.Y;
    }
}

TEST(LocationGraphTicks, LabelsThatDoNotFitAreLeftOut)
{
    const QFontMetrics metrics{QFont()};
    const struct {
        int W, H;
        size_t AtLeast;
    } sizes[] = {{800, 800, 36}, {222, 313, 8}, {120, 90, 4}, {30, 30, 0}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H);
        const std::vector<TGraphLabel> labels = GraphTickLabels(metrics, c.W, c.H);
        EXPECT_GE(labels.size(), c.AtLeast);
        for (size_t i = 0; i < labels.size(); ++i) {
            EXPECT_TRUE(QRect(0, 0, c.W, c.H).contains(labels[i].Rect)) << labels[i].Text.toStdString();
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(labels[i].Rect.intersects(labels[j].Rect))
                    << labels[i].Text.toStdString() << " and " << labels[j].Text.toStdString();
        }
    }
}

TEST(LocationGraphNames, NamesNeverCoverOneAnother)
{
    const QFontMetrics metrics{QFont()};
    const std::vector<QString> names = {"Distant Thunder", "Rain on Leaves", "Owl", "Wind in the Pines"};
    const struct {
        const char* What;
        int W, H;
        std::vector<QPoint> Markers;
        size_t Kept; // names drawn, at least
    } cases[] = {
        {"all at the listener", 222, 313, {{111, 156}, {111, 156}, {111, 156}, {111, 156}}, 4},
        {"side by side", 222, 313, {{60, 100}, {66, 100}, {72, 102}, {78, 98}}, 4},
        {"by the right edge", 222, 313, {{215, 20}, {215, 22}, {210, 24}, {218, 26}}, 4},
        {"a small graph", 120, 60, {{30, 30}, {30, 30}, {30, 30}, {30, 30}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::vector<TGraphLabel> labels = RowNameLabels(metrics, names, c.Markers, c.W, c.H);
        ASSERT_EQ(labels.size(), names.size());
        // The first stays on its marker's line.
        EXPECT_FALSE(labels[0].Text.isEmpty());
        EXPECT_EQ(labels[0].Rect.center().y(), c.Markers[0].y() - metrics.height() / 2 + (metrics.height() - 1) / 2);
        size_t kept = 0;
        for (size_t i = 0; i < labels.size(); ++i) {
            if (labels[i].Text.isEmpty())
                continue;
            ++kept;
            EXPECT_TRUE(QRect(0, 0, c.W, c.H).contains(labels[i].Rect)) << labels[i].Text.toStdString();
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_TRUE(labels[j].Text.isEmpty() || !labels[i].Rect.intersects(labels[j].Rect))
                    << labels[i].Text.toStdString() << " and " << labels[j].Text.toStdString();
        }
        EXPECT_GE(kept, c.Kept);
    }
}

namespace {

// A channel that stands where the test puts it.
class TStandingChannel : public IPlaybackChannel {
public:
    TPlaybackPosition At;
    void Play() override {}
    void Stop() override {}
    bool IsPlaying() override { return true; }
    bool Looping() override { return false; }
    void SetLooping(bool) override {}
    TPlaybackPosition Position() override { return At; }
    void SetPositionX(long double x) override { At.X = x; }
    void SetPositionY(long double y) override { At.Y = y; }
    void SetPositionZ(long double z) override { At.Z = z; }
};

// A graph of 222 by 313 pixels over rows the test sets, painted onto an
// image on the black of its panel.
class LocationGraphImage : public ::testing::Test {
protected:
    LocationGraphImage()
    {
        m_graph.Rows = [this]() -> const std::vector<TPlaybackRow*>& { return m_pointers; };
        m_graph.SelectedRow = [this] { return Selected; };
        m_graph.FollowChannels = [this] { return Follow; };
        m_graph.Playing = [this] { return Playing; };
        m_graph.RowName = [this](int r) { return Names.value(r); };
    }
    TPlaybackRow& AddRow(float x, float y, float z, int pattern = 0)
    {
        auto& row = m_rows.emplace_back();
        row.CoordX = x;
        row.CoordY = y;
        row.CoordZ = z;
        row.Pattern = pattern;
        m_pointers.clear();
        for (TPlaybackRow& r : m_rows)
            m_pointers.push_back(&r);
        return row;
    }
    QImage Paint(int view = TLocationGraph::PanDistance)
    {
        m_graph.SetView(view);
        QImage image(222, 313, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        m_graph.Paint(painter, 222, 313);
        return image;
    }
    static std::set<QRgb> Colours(const QImage& image, QRect area)
    {
        std::set<QRgb> colours;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                colours.insert(image.pixel(x, y) & 0xffffff);
        return colours;
    }

    // Whether `text` is drawn with its top-left corner at (x, y): every
    // pixel it lights is lit in the image.
    bool Drawn(const QImage& image, const QString& text, int x, int y)
    {
        QImage alone(image.size(), QImage::Format_RGB32);
        alone.fill(Qt::black);
        QPainter painter(&alone);
        painter.setFont(m_graph.font());
        painter.setPen(Qt::white);
        painter.drawText(x, y + painter.fontMetrics().ascent(), text);
        int lit = 0;
        for (int py = 0; py < alone.height(); ++py)
            for (int px = 0; px < alone.width(); ++px)
                if (qGreen(alone.pixel(px, py)) > 64) {
                    ++lit;
                    if ((image.pixel(px, py) & 0xffffff) == 0)
                        return false;
                }
        return lit > 0;
    }

    int Selected = -1;
    QStringList Names;
    bool Follow = false, Playing = false;
    TVirtualClock Clock;
    TLocationGraph m_graph{Clock};

private:
    std::deque<TPlaybackRow> m_rows;
    std::vector<TPlaybackRow*> m_pointers;
};

const QRgb White = 0xffffff, Lime = 0x00ff00, Teal = 0x008080, Grey = 0x808080, Listener = 0x50a0ff;

} // namespace

TEST_F(LocationGraphImage, AxesMarkersTheSelectionAndItsGuide)
{
    AddRow(0, 0, 0);                // drawn at the listener, (111, 156)
    AddRow(5, 0, -5, 3);            // (56, 78), passing from the left
    Selected = 1;
    QImage image = Paint();
    // The dotted axes: grey dots and black gaps, nothing else, away from
    // the ticks, labels and markers.
    EXPECT_EQ(Colours(image, QRect(111, 20, 1, 40)), (std::set<QRgb>{Grey, 0}));
    EXPECT_EQ(Colours(image, QRect(150, 156, 8, 1)), (std::set<QRgb>{Grey, 0}));
    // The plus signs in white, over the axes (the selected one's guide
    // starts at its centre and covers its right arm).
    for (QPoint centre : {QPoint(111, 156), QPoint(56, 78)})
        for (QPoint arm : {QPoint(-3, 0), QPoint(0, -3), QPoint(0, 3)})
            EXPECT_EQ(image.pixel(centre + arm) & 0xffffff, White) << (centre + arm).x() << "," << (centre + arm).y();
    // The selected marker's two lime circles, radius 6 and 10.
    for (int r : {6, 10}) {
        EXPECT_EQ(image.pixel(56, 78 - r) & 0xffffff, Lime) << r;
        EXPECT_EQ(image.pixel(56 - r, 78) & 0xffffff, Lime) << r;
    }
    // Both centred on the marker.
    int left = 222, right = -1, top = 313, bottom = -1;
    for (int x = 0; x < 222; ++x)
        if ((image.pixel(x, 78) & 0xffffff) == Lime)
            left = std::min(left, x), right = std::max(right, x);
    for (int y = 0; y < 313; ++y)
        if ((image.pixel(56, y) & 0xffffff) == Lime)
            top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_EQ(std::make_tuple(left, right, top, bottom), std::make_tuple(46, 66, 68, 88));
    // The guide runs to the right edge in teal dashes.
    EXPECT_TRUE(Colours(image, QRect(70, 78, 140, 1)).count(Teal));
    // On the elevation view the same scheme draws no guide.
    image = Paint(TLocationGraph::PanElevation);
    EXPECT_FALSE(Colours(image, QRect(0, 0, 222, 313)).count(Teal));
}

TEST_F(LocationGraphImage, SidesListenerAndNamesAreDrawnWhereTheSoundIs)
{
    AddRow(5, 0, -5); // (56, 78)
    AddRow(-9, 0, 5); // (211, 235), by the right edge
    Names = {"Rain", "Owl"};
    const QImage image = Paint();
    const QFontMetrics metrics(m_graph.font());
    const int th = metrics.height(), cx = 111, cy = 156;
    const struct {
        QString Text;
        int X, Y;
    } texts[] = {
        {"Right", 3, cy - th - 4}, // the listener's right is the left edge
        {"Left", 222 - metrics.horizontalAdvance("Left") - 4, cy - th - 4},
        {"Rain", 56 + 12, 78 - th / 2},
        {"Owl", 211 - 12 - metrics.horizontalAdvance("Owl"), 235 - th / 2}, // kept inside the graph
    };
    for (const auto& c : texts)
        EXPECT_TRUE(Drawn(image, c.Text, c.X, c.Y)) << c.Text.toStdString();
    // The listener at the centre faces the bottom edge: its nose is below.
    EXPECT_TRUE(Colours(image, QRect(cx - 1, cy + 6, 3, 3)).count(Listener));
    EXPECT_FALSE(Colours(image, QRect(cx - 1, cy - 9, 3, 4)).count(Listener));
}

TEST_F(LocationGraphImage, TheCircleGuideAndMarkersThatFollowTheirChannels)
{
    TStandingChannel channel;
    channel.At = {-5, 0, 5}; // (166, 235): 166.5 rounds to even
    TPlaybackRow& row = AddRow(5, 0, -5, 1);
    row.Channel = &channel;
    Selected = 0;
    // At home, the guide circles the centre through the marker: radius
    // Round(hypot(55, 78)) = 95.
    QImage image = Paint();
    EXPECT_EQ(image.pixel(56, 75) & 0xffffff, White);
    EXPECT_TRUE(Colours(image, QRect(111 - 95 - 1, 150, 3, 12)).count(Teal));
    // Following the channel, the marker is where the channel plays.
    Follow = true;
    image = Paint();
    EXPECT_EQ(image.pixel(166, 232) & 0xffffff, White);
    EXPECT_NE(image.pixel(56, 75) & 0xffffff, White);
}

TEST_F(LocationGraphImage, AFiringDrawsAFadingRingOnlyWhilePlaying)
{
    AddRow(0, 0, 5); // (111, 235)
    auto ringPixels = [&] {
        const QImage image = Paint();
        int lit = 0;
        for (int y = 235 - 30; y <= 235 + 30; ++y)
            for (int x = 111 - 30; x <= 111 + 30; ++x)
                if (std::abs(x - 111) > 4 || std::abs(y - 235) > 4) {
                    const QColor c = image.pixelColor(x, y);
                    lit += c.green() > 0 && c.red() < c.green() / 2; // lime, dimmed or not
                }
        return lit;
    };
    const int before = ringPixels();
    m_graph.RowFired(0);
    EXPECT_EQ(ringPixels(), before) << "stopped: no ring";
    Playing = true;
    Clock.Advance(200);
    EXPECT_GT(ringPixels(), before);
    Clock.Advance(TLocationGraph::RingMs);
    EXPECT_EQ(ringPixels(), before);
}

namespace {

class TLocationPageTest : public TSchemeRowsTest {
protected:
    // Alpha with one sample at (1, 2, 3), its Location page shown.
    void StartOnLocationPage()
    {
        Start();
        Use("rain.wav");
        TPlaybackRow& record = Record();
        record.CoordX = 1;
        record.CoordY = 2;
        record.CoordZ = 3;
        Panel().TabSet->setCurrentIndex(1);
        QCoreApplication::processEvents();
    }
    TPlaybackRow& Record() { return Row(0).Row->Record(); }
    TLocationGraph& Graph() { return *Panel().Graph; }
    // Clicks at the graph's point that is `fx`, `fy` of its size across.
    void ClickAt(double fx, double fy)
    {
        QTest::mouseClick(&Graph(), Qt::LeftButton, {}, QPoint(int(fx * Graph().width()), int(fy * Graph().height())));
    }
    std::tuple<float, float, float> Home() { return {Record().CoordX, Record().CoordY, Record().CoordZ}; }
};

// Counts the paints a widget receives.
class TPaintCounter : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        Paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

TEST_F(TLocationPageTest, AClickPlacesTheSelectedRowOnTheShownView)
{
    StartOnLocationPage();
    ASSERT_GT(Graph().width(), 0);
    ClickAt(0.5, 0.5);
    EXPECT_EQ(Home(), std::make_tuple(1.0f, 2.0f, 3.0f)) << "no row selected: nothing changes";

    Panel().SelectRow(0);
    const struct {
        int View;
        double Fx, Fy;
    } clicks[] = {{0, 0.5, 0.5}, {0, 0.75, 0.25}, {1, 0.25, 0.75}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(testing::Message() << "view " << c.View << " at " << c.Fx << "," << c.Fy);
        Panel().tsSel->setCurrentIndex(c.View);
        const auto [x0, y0, z0] = Home();
        ClickAt(c.Fx, c.Fy);
        const int px = int(c.Fx * Graph().width()), py = int(c.Fy * Graph().height());
        const TGraphMouse mouse = GraphMouseUnits(px, py, Graph().width(), Graph().height());
        const auto [x, y, z] = Home();
        EXPECT_EQ(x, -mouse.X);
        EXPECT_EQ(c.View == 0 ? z : y, mouse.Y);
        EXPECT_EQ(c.View == 0 ? y : z, c.View == 0 ? y0 : z0) << "the third coordinate stays";
        if (c.Fx > 0.5) {
            EXPECT_LT(x, 0) << "the right half is the listener's left";
        }
        // The channel is there at once.
        const TPlaybackPosition at = Record().Channel->Position();
        EXPECT_FLOAT_EQ(float(at.X), x);
        EXPECT_FLOAT_EQ(float(c.View == 0 ? at.Z : at.Y), mouse.Y);
    }
    // A click at the centre of a graph of even size stores the listener's
    // place, 0 and 0, and it goes through the store.
    Graph().setFixedSize(Graph().width() & ~1, Graph().height() & ~1);
    QCoreApplication::processEvents();
    Panel().tsSel->setCurrentIndex(0);
    const float y = std::get<1>(Home());
    QTest::mouseClick(&Graph(), Qt::LeftButton, {}, QPoint(Graph().width() / 2, Graph().height() / 2));
    EXPECT_EQ(Home(), std::make_tuple(0.0f, y, 0.0f));
    Reopen("Alpha");
    EXPECT_EQ(Home(), std::make_tuple(0.0f, y, 0.0f));
}

TEST_F(TLocationPageTest, TheReadoutUsesTheUsersDecimalSeparator)
{
    StartOnLocationPage();
    const QLocale before;
    for (const auto& [locale, expected] :
         {std::pair{QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("-10.00,-10.00")},
          std::pair{QLocale(QLocale::German, QLocale::Germany), QStringLiteral("-10,00,-10,00")}}) {
        QLocale::setDefault(locale);
        QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), Graph().mapToGlobal(QPointF(0, 0)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&Graph(), &move);
        EXPECT_EQ(Panel().lblCoords->text(), expected);
        QCoreApplication::processEvents();
        EXPECT_GE(Panel().lblCoords->contentsRect().width(),
                  Panel().lblCoords->fontMetrics().horizontalAdvance(expected));
    }
    QLocale::setDefault(before);
}

TEST_F(TLocationPageTest, TheViewTabsAreWholeAndReadWithTheirAmpersand)
{
    StartOnLocationPage();
    // Both tabs within the bar at the window's first size, none scrolled away.
    EXPECT_LE(Panel().tsSel->tabRect(1).right(), Panel().tsSel->width() - 1);
    EXPECT_GE(Panel().tsSel->tabRect(0).left(), 0);
    QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(Panel().tsSel);
    ASSERT_NE(tabs, nullptr);
    ASSERT_GE(tabs->childCount(), 2);
    EXPECT_EQ(tabs->child(0)->text(QAccessible::Name), "Pan & Distance");
    EXPECT_EQ(tabs->child(1)->text(QAccessible::Name), "Pan & Elevation");
}

TEST_F(TLocationPageTest, PatternTicksRepaintTheShownGraphOnlyWithPatternsInMotion)
{
    StartOnLocationPage();
    TPaintCounter counter;
    Graph().installEventFilter(&counter);
    ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    for (bool inMotion : {false, true}) {
        SCOPED_TRACE(inMotion);
        Panel().chkPattern->setChecked(inMotion);
        QCoreApplication::processEvents();
        counter.Paints = 0;
        Clock.Advance(TScheduler::PatternInterval);
        QCoreApplication::processEvents();
        EXPECT_EQ(counter.Paints > 0, inMotion);
    }
    Graph().removeEventFilter(&counter);
}

TEST_F(LocationGraphImage, ScatterIsAFaintBandAboutTheListenerAtTheMarkersDistance)
{
    // Five units away, off both axes; the points are turned about the
    // listener from the marker by `Turn` degrees, at `Radius` units.
    TPlaybackRow& row = AddRow(-3, 0, 4);
    const double home = std::atan2(-3.0, 4.0);
    const struct {
        double Angle, Distance, Turn, Radius;
        int View;
        bool Lit;
    } cases[] = {
        {90, 1, 30, 5, TLocationGraph::PanDistance, true},    // inside the arc
        {90, 1, -40, 5.8, TLocationGraph::PanDistance, true}, // near its far edge
        {40, 1, 30, 5, TLocationGraph::PanDistance, false},   // past half the angle
        {90, 1, 30, 6.6, TLocationGraph::PanDistance, false}, // beyond the distance
        {0, 0, 30, 5, TLocationGraph::PanDistance, false},    // no scatter
        {90, 1, 30, 5, TLocationGraph::PanElevation, false},  // seen from the side
    };
    for (const auto& c : cases) {
        row.Variation.ScatterAngle = c.Angle;
        row.Variation.ScatterDistance = c.Distance;
        const double a = home + c.Turn * M_PI / 180;
        const QPoint p(int((10 - c.Radius * std::sin(a)) / 20 * 222), int((c.Radius * std::cos(a) + 10) / 20 * 313));
        const QRgb colour = Paint(c.View).pixel(p) & 0xffffff;
        // Faint lime: a dim green, nothing of the white and grey drawn over it.
        EXPECT_EQ(qGreen(colour) > 0 && qGreen(colour) < 128 && qRed(colour) == 0, c.Lit)
            << c.Angle << "/" << c.Distance << " at " << c.Turn << " degrees, " << c.Radius << " units: " << std::hex
            << colour;
    }
}
