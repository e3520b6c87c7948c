/*
 * style.cpp — the application's style: Qt's own, with two changes.
 *
 * The icons of a menu bar's extension button are loaded when first drawn,
 * not when the menu bar is built. Loading them (the image readers and their
 * plugins) was a large part of building the first customer record dialog at
 * start-up, and a menu bar shows that button only when it is too narrow for
 * its items.
 *
 * Scroll bars are drawn flat (flatscrollbar.cpp).
 */
#include "pm/core/core.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

namespace pm {
namespace {

class LazyIconEngine : public QIconEngine {
public:
    LazyIconEngine(QStyle* style, QStyle::StandardPixmap which) : style_(style), which_(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Real().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Real().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Real().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Real().availableSizes(mode, state);
    }
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new LazyIconEngine(style_, which_); }

private:
    const QIcon& Real() {
        if (!loaded_ && style_) icon_ = style_->standardIcon(which_);
        loaded_ = true;
        return icon_;
    }

    QPointer<QStyle> style_;
    QStyle::StandardPixmap which_;
    bool loaded_ = false;
    QIcon icon_;
};

class AppStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        if (which != SP_ToolBarHorizontalExtensionButton &&
            which != SP_ToolBarVerticalExtensionButton)
            return QProxyStyle::standardIcon(which, option, widget);
        return QIcon(new LazyIconEngine(baseStyle(), which));
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        if (control == CC_ScrollBar)
            if (auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option))
                return DrawFlatScrollBar(*proxy(), *slider, *painter, widget);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

}  // namespace

void UseAppStyle() { QApplication::setStyle(new AppStyle); }

}  // namespace pm
