#pragma once

// Base of every object of a report template: pages, bands and the views on them. The class hierarchy is the
// template format's own (exact class by className(), "is a kind of" by isKindOf<T>()). Geometry is in report
// units, relative to the parent (a band's Top only orders it on the page).

#include "report/model/FrxTypes.h"

#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace qrx::report {

struct XmlElement;

class TfrxComponent {
public:
    explicit TfrxComponent(QString className);
    virtual ~TfrxComponent();
    TfrxComponent(const TfrxComponent&) = delete;
    TfrxComponent& operator=(const TfrxComponent&) = delete;

    // The class as the template names it (exact class).
    const QString& className() const { return m_className; }
    // A kind of T, subclasses included.
    template <class T> bool isKindOf() const { return dynamic_cast<const T*>(this) != nullptr; }

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    double left() const { return m_left; }
    double top() const { return m_top; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    void SetBounds(double left, double top, double width, double height);

    bool visible() const { return m_visible; }
    void setVisible(bool v) { m_visible = v; }
    TfrxAlign align() const { return m_align; }
    void setAlign(TfrxAlign a) { m_align = a; }

    // Font: a component with parentFont set uses its parent's effective font.
    TfrxFont& font() { return m_font; }
    const TfrxFont& font() const { return m_font; }
    bool parentFont() const { return m_parentFont; }
    void setParentFont(bool v) { m_parentFont = v; }
    const TfrxFont& effectiveFont() const;

    TfrxComponent* parent() const { return m_parent; }
    const std::vector<std::unique_ptr<TfrxComponent>>& children() const { return m_children; }
    TfrxComponent& addChild(std::unique_ptr<TfrxComponent> child);
    template <class T> T& addChild(std::unique_ptr<T> child) {
        return static_cast<T&>(addChild(std::unique_ptr<TfrxComponent>(std::move(child))));
    }

    // Every descendant, depth first, parents before their children.
    std::vector<TfrxComponent*> AllObjects() const;
    void collectAllObjects(std::vector<TfrxComponent*>& out) const;

    // Order of creation (reading order, then objects added later), the order in which the report owns them.
    quint64 creationOrder() const { return m_creationOrder; }

    // Sets one attribute of the template; false when this class does not know it.
    virtual bool setProperty(QStringView name, const QString& value);
    // A child element that is not a component (a memo's <Formats>); false when not understood.
    virtual bool readElement(const XmlElement&) { return false; }

protected:
    bool setFontProperty(QStringView name, const QString& value);

private:
    QString m_className;
    QString m_name;
    double m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    bool m_visible = true;
    TfrxAlign m_align = TfrxAlign::None;
    TfrxFont m_font;
    bool m_parentFont = true;
    TfrxComponent* m_parent = nullptr;
    std::vector<std::unique_ptr<TfrxComponent>> m_children;
    quint64 m_creationOrder;
};

// Frame and fill handling shared by pages, bands and views.
bool setFrameProperty(TfrxFrame& frame, QStringView name, const QString& value);
bool setFrameOrFillProperty(TfrxFrame& frame, QColor& fill, QStringView name, const QString& value);

// A class this program does not implement: kept with its attributes so that names and geometry still count.
class TfrxGenericObject : public TfrxComponent {
public:
    using TfrxComponent::TfrxComponent;
    bool setProperty(QStringView name, const QString& value) override;
    const std::vector<std::pair<QString, QString>>& attributes() const { return m_attributes; }

private:
    std::vector<std::pair<QString, QString>> m_attributes;
};

} // namespace qrx::report
