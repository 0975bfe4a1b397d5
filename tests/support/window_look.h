#pragma once
// What a person sees of a window: the colours its parts come out in, read
// from the window's own rendering, not from its style settings.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

// Relative luminance, 0 for black to 1 for white.
inline double Luminance(const QColor& colour)
{
    auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
}

// 1 for equal colours up to 21 for black on white; text reads from 4.5 on.
inline double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct TPaintedArea {
    QColor Background;   // the colour most of the area shows
    double Contrast = 1; // of the colour standing out most from it (the text's)
};

inline TPaintedArea MeasureArea(const QImage& image, QRect area)
{
    area &= image.rect();
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    TPaintedArea painted;
    if (counts.empty())
        return painted;
    painted.Background = QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                    return a.second < b.second;
                                })->first);
    for (const auto& [rgb, count] : counts)
        painted.Contrast = std::max(painted.Contrast, Contrast(painted.Background, QColor(rgb)));
    return painted;
}

// Every part of a shown window that carries text or holds a list must sit
// on the program's black (or a near-black green) and read clearly; fields
// may stand empty.
inline void ExpectBlackAndReadable(QWidget* window, const char* what)
{
    ASSERT_NE(window, nullptr) << what;
    const QImage shot = window->grab().toImage();
    auto check = [&](QWidget* part, bool hasText) {
        if (!part->isVisibleTo(window) || part->width() < 4 || part->height() < 4)
            return;
        const TPaintedArea area = MeasureArea(shot, QRect(part->mapTo(window, QPoint(0, 0)), part->size()));
        const std::string name = std::string(what) + ": " + part->metaObject()->className() + " " +
                                 part->objectName().toStdString();
        EXPECT_LT(Luminance(area.Background), 0.05) << name << " on " << area.Background.name().toStdString();
        if (hasText && part->isEnabled()) { // a greyed control may read dimmer
            EXPECT_GE(area.Contrast, 4.5) << name << " on " << area.Background.name().toStdString();
        }
    };
    check(window, false);
    for (QLabel* label : window->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            check(label, true);
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (!button->text().isEmpty())
            check(button, true);
    for (QLineEdit* field : window->findChildren<QLineEdit*>())
        check(field, !field->text().isEmpty());
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>())
        check(view->viewport(), view->model() && view->model()->rowCount(view->rootIndex()) > 0);
    for (QTextEdit* text : window->findChildren<QTextEdit*>())
        check(text->viewport(), !text->toPlainText().isEmpty());
}

// A menu's items: enabled ones lime on black, the active one on its own
// highlight, greyed ones still readable but clearly dimmer.
inline void ExpectMenuReadable(QMenu* menu, const char* what)
{
    const QImage shot = menu->grab().toImage();
    double enabled = 0, disabled = 0;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        const TPaintedArea area = MeasureArea(shot, menu->actionGeometry(action));
        const std::string name = std::string(what) + ": " + action->text().toStdString();
        EXPECT_GE(area.Contrast, action->isEnabled() ? 4.5 : 3.0) << name;
        if (action == menu->activeAction())
            continue;
        EXPECT_LT(Luminance(area.Background), 0.05) << name << " on " << area.Background.name().toStdString();
        (action->isEnabled() ? enabled : disabled) = area.Contrast;
    }
    if (enabled > 0 && disabled > 0) {
        EXPECT_LT(disabled, 0.6 * enabled) << what << ": a greyed item looks enabled";
    }
}

// Pixels of the focus ring's white that a control shows with the keyboard
// and not without it.
inline int RingPixels(const QImage& focused, const QImage& unfocused)
{
    auto white = [](QRgb p) { return qRed(p) >= 200 && qGreen(p) >= 200 && qBlue(p) >= 200; };
    int count = 0;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (white(focused.pixel(x, y)) && !(unfocused.valid(x, y) && white(unfocused.pixel(x, y))))
                ++count;
    return count;
}

// Every caption of a window gets the room its font asks for, inside the window.
inline void ExpectNothingClipped(QWidget* window, const char* what)
{
    auto check = [&](QWidget* part) {
        if (!part->isVisibleTo(window))
            return;
        const std::string name = std::string(what) + ": " + part->metaObject()->className() + " " +
                                 part->objectName().toStdString();
        const QRect placed(part->mapTo(window, QPoint(0, 0)), part->size());
        EXPECT_TRUE(window->rect().contains(placed)) << name << " lies outside its window";
        auto* label = qobject_cast<QLabel*>(part);
        const QSize wanted = part->sizeHint();
        if (label && label->wordWrap()) {
            EXPECT_GE(part->height(), label->heightForWidth(part->width())) << name;
            return;
        }
        EXPECT_GE(part->width(), wanted.width()) << name;
        EXPECT_GE(part->height(), wanted.height()) << name;
    };
    for (QLabel* label : window->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            check(label);
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (!button->text().isEmpty() || !button->icon().isNull())
            check(button);
}
