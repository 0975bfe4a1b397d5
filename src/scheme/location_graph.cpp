#include "scheme/location_graph.h"

#include "playback/playback_channel.h"
#include "playback/playback_row.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

const QColor Grey(128, 128, 128);
const QColor Silver(192, 192, 192);
const QColor Lime(0, 255, 0);
const QColor Teal(0, 128, 128);
const QColor ListenerColour(80, 160, 255);

// Pixels kept between two labels.
constexpr int LabelGap = 3;
// How far off the graph a position is drawn at most, in graph units: far
// enough that whatever lies beyond is off the graph all the same.
constexpr long double FarthestDrawn = 100;

// The listener at the origin (cx, cy): a head with its ears, and on the
// view from above a nose towards the bottom edge, where it faces.
QRect ListenerRect(int cx, int cy)
{
    return QRect(QPoint(cx - 7, cy - 6), QPoint(cx + 7, cy + 9));
}

void PaintListener(QPainter& painter, int cx, int cy, bool fromAbove)
{
    painter.save();
    painter.setPen(QPen(ListenerColour, 0));
    painter.setBrush(Qt::black);
    painter.drawEllipse(QPoint(cx, cy), 5, 5);
    painter.drawLine(cx - 7, cy - 1, cx - 7, cy + 1);
    painter.drawLine(cx + 7, cy - 1, cx + 7, cy + 1);
    if (fromAbove) {
        painter.setBrush(ListenerColour);
        const QPoint nose[] = {QPoint(cx - 3, cy + 5), QPoint(cx + 3, cy + 5), QPoint(cx, cy + 9)};
        painter.drawPolygon(nose, 3);
    }
    painter.restore();
}

// A coordinate as the graph draws it: what is not a number is the
// listener's place, and the far distance is brought within FarthestDrawn,
// so that no pixel overflows.
long double Drawable(long double value)
{
    return std::isfinite(value) ? std::clamp(value, -FarthestDrawn, FarthestDrawn) : 0.0L;
}

// Text with its top-left corner at (x, y).
void TextOut(QPainter& painter, int x, int y, const QString& text)
{
    painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

// The name elided a step shorter than `shown`; empty once only its first
// letters would be left.
QString ShorterName(const QFontMetrics& metrics, const QString& name, const QString& shown)
{
    const int width = metrics.horizontalAdvance(shown) * 2 / 3;
    if (width < metrics.horizontalAdvance(QStringLiteral("Wi\u2026")))
        return {};
    return metrics.elidedText(name, Qt::ElideRight, width);
}

QPen DottedGrey()
{
    QPen pen(Grey, 0, Qt::DotLine);
    return pen;
}

// The position a row is drawn at: its channel's while the markers follow
// the channels, its home position otherwise; v is Z or Y by the view.
struct TDrawnAt {
    long double X, V;
};

TDrawnAt DrawnAt(TPlaybackRow& row, bool follow, int view)
{
    if (follow && row.Channel) {
        const TPlaybackPosition at = row.Channel->Position();
        return {at.X, view == TLocationGraph::PanDistance ? at.Z : at.Y};
    }
    return {row.CoordX, view == TLocationGraph::PanDistance ? row.CoordZ : row.CoordY};
}

// Where a row's firings may land, seen from above: the arc of its scatter
// angle about the listener at the marker's distance, as wide as its scatter
// distance either way, in a faint lime under every marker.
void PaintScatter(QPainter& painter, const TPlaybackRow& row, TDrawnAt at, int w, int h)
{
    const TRowVariation& v = row.Variation;
    const double angle = std::clamp(Drawable(v.ScatterAngle), 0.0L, 360.0L) * M_PI / 180;
    const double spread = std::clamp(Drawable(v.ScatterDistance), 0.0L, 100.0L);
    if (angle <= 0 && spread <= 0)
        return;
    const double home = std::atan2(static_cast<double>(Drawable(at.X)), static_cast<double>(Drawable(at.V)));
    const double radius = std::hypot(static_cast<double>(Drawable(at.X)), static_cast<double>(Drawable(at.V)));
    auto pixel = [&](double r, double a) {
        return QPointF((10 - r * std::sin(a)) / 20 * w, (r * std::cos(a) + 10) / 20 * h);
    };
    constexpr int Steps = 48;
    QPolygonF band;
    for (int i = 0; i <= Steps; ++i)
        band << pixel(radius + spread, home - angle / 2 + angle * i / Steps);
    for (int i = Steps; i >= 0; --i)
        band << pixel(std::max(0.0, radius - spread), home - angle / 2 + angle * i / Steps);
    QColor faint = Lime;
    faint.setAlpha(48);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(faint, 0));
    painter.setBrush(faint);
    painter.drawPolygon(band);
    painter.restore();
}

} // namespace

QPoint GraphPixel(long double x, long double v, int width, int height)
{
    x = Drawable(x);
    v = Drawable(v);
    return QPoint(static_cast<int>(RoundHalfEven((10 - x) / 20 * width)),
                  static_cast<int>(RoundHalfEven((v + 10) / 20 * height)));
}

TGraphMouse GraphMouseUnits(int x, int y, int width, int height)
{
    return {static_cast<float>(static_cast<long double>(x) / width * 20 - 10),
            static_cast<float>(static_cast<long double>(y) / height * 20 - 10)};
}

std::vector<TGraphLabel> GraphTickLabels(const QFontMetrics& metrics, int w, int h)
{
    const int tw = metrics.horizontalAdvance(QStringLiteral("X"));
    const int th = metrics.height();
    const int cx = w / 2, cy = h / 2;
    const QRect graph(0, 0, w, h);
    std::vector<TGraphLabel> kept;
    // The listener stands at the origin, so neither axis labels it.
    std::vector<QRect> taken{ListenerRect(cx, cy)};
    for (const bool across : {true, false}) {
        // Every label of the axis, else every second, fifth or tenth, the
        // first step whose labels keep apart; those off the graph or on
        // something drawn before are left out.
        std::vector<TGraphLabel> axis;
        for (const int step : {1, 2, 5, 10}) {
            axis.clear();
            bool apart = true;
            for (int i = 1; i <= 20; ++i) {
                const int value = i - 10;
                if (value == 0 || value % step != 0)
                    continue;
                const QString text = QString::number(value);
                const int at = static_cast<int>(RoundHalfEven(static_cast<long double>(i) / 20 * (across ? w : h)));
                const QRect rect = across ? QRect(at - tw / 2, cy + th / 2, metrics.horizontalAdvance(text), th)
                                          : QRect(cx + tw / 2, at - th / 2, metrics.horizontalAdvance(text), th);
                if (!graph.contains(rect) ||
                    std::any_of(taken.begin(), taken.end(), [&](const QRect& t) { return t.intersects(rect); }))
                    continue;
                if (!axis.empty() &&
                    axis.back().Rect.adjusted(-LabelGap, -LabelGap, LabelGap, LabelGap).intersects(rect))
                    apart = false;
                axis.push_back({text, rect});
            }
            if (apart)
                break;
        }
        // A label that comes within the gap of one kept before goes.
        for (TGraphLabel& label : axis) {
            if (!kept.empty() && std::any_of(kept.begin(), kept.end(), [&](const TGraphLabel& k) {
                    return k.Rect.adjusted(-LabelGap, -LabelGap, LabelGap, LabelGap).intersects(label.Rect);
                }))
                continue;
            taken.push_back(label.Rect);
            kept.push_back(std::move(label));
        }
    }
    return kept;
}

TLocationGraph::TLocationGraph(IClock& clock, QWidget* parent) : QWidget(parent), m_clock(clock)
{
    setObjectName("Graph");
    setAccessibleName(QStringLiteral("Location graph"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Reached by Tab and by a click, so that the arrow keys place the
    // selected row without the mouse.
    setFocusPolicy(Qt::StrongFocus);
}

TLocationGraph::~TLocationGraph()
{
    m_clock.StopTimer(m_ringTimer);
}

void TLocationGraph::SetView(int view)
{
    m_view = view == PanElevation ? PanElevation : PanDistance;
    update();
}

void TLocationGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint(painter, width(), height());
    if (hasFocus()) {
        painter.setPen(QPen(Lime, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void TLocationGraph::keyPressEvent(QKeyEvent* event)
{
    if (OnKey && OnKey(event->key(), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void TLocationGraph::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update(); // the focus ring
}

void TLocationGraph::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TLocationGraph::Paint(QPainter& painter, int w, int h)
{
    // Too small to map: nothing to show.
    if (w <= 0 || h <= 0)
        return;
    painter.setFont(font());
    const QFontMetrics metrics = painter.fontMetrics();
    const int th = metrics.height();
    const int cx = w / 2, cy = h / 2;

    painter.setPen(DottedGrey());
    painter.drawLine(cx, 0, cx, h);
    painter.drawLine(0, cy, w, cy);

    painter.setPen(Qt::white);
    const QString axis = m_view == PanDistance ? QStringLiteral("Distance") : QStringLiteral("Elevation");
    TextOut(painter, cx - metrics.horizontalAdvance(axis) - 4, 0, axis);
    // The left half is the listener's right: each side is named where it
    // is heard.
    TextOut(painter, 3, cy - th - 4, QStringLiteral("Right"));
    TextOut(painter, w - metrics.horizontalAdvance(QStringLiteral("Left")) - 4, cy - th - 4, QStringLiteral("Left"));

    for (int i = 1; i <= 20; ++i) {
        const int x = static_cast<int>(RoundHalfEven(static_cast<long double>(i) / 20 * w));
        const int y = static_cast<int>(RoundHalfEven(static_cast<long double>(i) / 20 * h));
        painter.setPen(DottedGrey());
        painter.drawLine(x, cy - 5, x, cy + 5);
        painter.drawLine(cx - 5, y, cx + 5, y);
    }
    painter.setPen(Silver);
    for (const TGraphLabel& label : GraphTickLabels(metrics, w, h))
        TextOut(painter, label.Rect.left(), label.Rect.top(), label.Text);
    PaintListener(painter, cx, cy, m_view == PanDistance);

    if (!Rows)
        return;
    const std::vector<TPlaybackRow*>& rows = Rows();
    const bool follow = FollowChannels && FollowChannels();
    const int selected = SelectedRow ? SelectedRow() : -1;
    if (m_view == PanDistance)
        for (TPlaybackRow* row : rows)
            PaintScatter(painter, *row, DrawnAt(*row, follow, m_view), w, h);
    std::vector<QPoint> markers;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        TPlaybackRow& row = *rows[static_cast<size_t>(r)];
        painter.setPen(QPen(Qt::white, 0, Qt::SolidLine));
        painter.setBrush(Qt::NoBrush);
        const TDrawnAt at = DrawnAt(row, follow, m_view);
        const QPoint p = GraphPixel(at.X, at.V, w, h);
        painter.drawLine(p.x() - 3, p.y(), p.x() + 3, p.y());
        painter.drawLine(p.x(), p.y() - 3, p.x(), p.y() + 3);
        markers.push_back(p);
        if (r != selected)
            continue;
        painter.setPen(QPen(Lime, 0, Qt::SolidLine));
        painter.drawEllipse(p, 6, 6);
        painter.drawEllipse(p, 10, 10);
        if (m_view != PanDistance)
            continue;
        painter.setPen(QPen(Teal, 0, Qt::DashLine));
        switch (row.Pattern) {
        case 1: {
            const int q = static_cast<int>(RoundHalfEven(std::hypot(static_cast<long double>(p.x() - cx),
                                                                    static_cast<long double>(p.y() - cy))));
            painter.drawEllipse(QPoint(cx, cy), q, q);
            break;
        }
        case 2:
            painter.drawLine(p.x(), p.y(), p.x(), 0);
            break;
        case 3:
            painter.drawLine(p.x(), p.y(), w, p.y());
            break;
        default:
            break;
        }
    }
    if (RowName)
        PaintNames(painter, markers, selected, w, h);
    PaintRings(painter, w, h);
}

void TLocationGraph::PaintNames(QPainter& painter, const std::vector<QPoint>& markers, int selected, int w, int h)
{
    // The selected row's name is placed first, so that it is the one kept
    // whole.
    std::vector<int> order;
    if (selected >= 0 && selected < static_cast<int>(markers.size()))
        order.push_back(selected);
    for (int r = 0; r < static_cast<int>(markers.size()); ++r)
        if (r != selected)
            order.push_back(r);
    std::vector<QString> names;
    std::vector<QPoint> points;
    for (int r : order) {
        names.push_back(RowName(r));
        points.push_back(markers[static_cast<size_t>(r)]);
    }
    painter.save();
    painter.setPen(Lime);
    for (const TGraphLabel& label : RowNameLabels(painter.fontMetrics(), names, points, w, h)) {
        if (label.Text.isEmpty())
            continue;
        // On black, so that the name reads over the axes and their labels.
        painter.fillRect(label.Rect.adjusted(-1, 0, 1, 0), Qt::black);
        TextOut(painter, label.Rect.left(), label.Rect.top(), label.Text);
    }
    painter.restore();
}

std::vector<TGraphLabel> RowNameLabels(const QFontMetrics& metrics, const std::vector<QString>& names,
                                       const std::vector<QPoint>& markers, int w, int h)
{
    // Right of the marker, past the selection's circles.
    constexpr int offset = 12;
    const int th = metrics.height();
    std::vector<TGraphLabel> placed;
    auto free = [&](const QRect& rect) {
        return std::none_of(placed.begin(), placed.end(), [&](const TGraphLabel& other) {
            return !other.Text.isEmpty() && other.Rect.adjusted(-1, 0, 1, 0).intersects(rect);
        });
    };
    for (size_t i = 0; i < names.size() && i < markers.size(); ++i) {
        TGraphLabel label;
        const QPoint marker = markers[i];
        QString shown = names[i].isEmpty() ? QString() : metrics.elidedText(names[i], Qt::ElideRight, std::max(60, w / 3));
        // Each candidate place, from the one the eye looks at first; a
        // shorter text is tried at all of them before a shorter one still.
        while (!shown.isEmpty() && label.Text.isEmpty()) {
            const int width = metrics.horizontalAdvance(shown);
            const int top = marker.y() - th / 2;
            const int right = marker.x() + offset, left = marker.x() - offset - width;
            const int shifts[] = {0, th, -th, 2 * th, -2 * th, 3 * th, -3 * th};
            for (int shift : shifts) {
                for (int x : {right, left}) {
                    const QRect rect(x, top + shift, width, th);
                    if (x < 0 || rect.right() >= w || rect.top() < 0 || rect.bottom() >= h || !free(rect))
                        continue;
                    label = {shown, rect};
                    break;
                }
                if (!label.Text.isEmpty())
                    break;
            }
            if (label.Text.isEmpty())
                shown = ShorterName(metrics, names[i], shown);
        }
        placed.push_back(label);
    }
    return placed;
}

void TLocationGraph::PaintRings(QPainter& painter, int w, int h)
{
    if (m_firedAt.empty() || !Playing || !Playing())
        return;
    const std::vector<TPlaybackRow*>& rows = Rows();
    const bool follow = FollowChannels && FollowChannels();
    const int64_t now = m_clock.SteadyMilliseconds();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const auto& [row, firedAt] : m_firedAt) {
        const int64_t age = now - firedAt;
        if (age < 0 || age >= RingMs || row >= static_cast<int>(rows.size()))
            continue;
        const double spent = static_cast<double>(age) / RingMs;
        const TDrawnAt at = DrawnAt(*rows[static_cast<size_t>(row)], follow, m_view);
        const QPoint p = GraphPixel(at.X, at.V, w, h);
        const double radius = 4 + 20 * spent;
        QColor ring = Lime;
        ring.setAlphaF(0.6 * (1 - spent));
        painter.setPen(QPen(ring, 1.5));
        painter.drawEllipse(QPointF(p), radius, radius);
    }
    painter.restore();
}

void TLocationGraph::RowFired(int row)
{
    if (row < 0)
        return;
    m_firedAt[row] = m_clock.SteadyMilliseconds();
    if (m_ringTimer == 0)
        m_ringTimer = m_clock.StartTimer(40, [this] { AnimateRings(); });
    update();
}

void TLocationGraph::ForgetRings()
{
    m_firedAt.clear();
    m_clock.StopTimer(m_ringTimer);
    m_ringTimer = 0;
    update();
}

void TLocationGraph::AnimateRings()
{
    const int64_t now = m_clock.SteadyMilliseconds();
    std::erase_if(m_firedAt, [now](const auto& fired) { return now - fired.second >= RingMs; });
    if (m_firedAt.empty()) {
        m_clock.StopTimer(m_ringTimer);
        m_ringTimer = 0;
    }
    update();
}

void TLocationGraph::mouseMoveEvent(QMouseEvent* event)
{
    if (width() <= 0 || height() <= 0)
        return;
    const QPoint at = event->position().toPoint();
    m_mouse = GraphMouseUnits(at.x(), at.y(), width(), height());
    if (OnMouseMove)
        OnMouseMove();
}

void TLocationGraph::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    // The click is where the mouse is, even with no move reported before it.
    mouseMoveEvent(event);
}

void TLocationGraph::mouseReleaseEvent(QMouseEvent* event)
{
    // A click: pressed and released over the graph.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click && width() > 0 && height() > 0 && OnClick)
        OnClick();
}
