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
