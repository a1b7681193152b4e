#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace pinlamp {

// Colours in the class library's encoding: 0x00BBGGRR, or 0xFF0000nn for
// system colour index nn.
using TColor = std::uint32_t;
inline constexpr TColor clRed = 0x000000FF;
inline constexpr TColor clHotLight = 0xFF00001A;
inline constexpr TColor clWindowText = 0xFF000008;
inline constexpr TColor clBtnFace = 0xFF00000F;

struct TFont {
    std::string Name;
    int Height = 0; // pixels; negative: without internal leading
    int Charset = 1;
    bool Bold = false;
    TColor Color = clWindowText;
};

class TControl;

// The controls of a form by name, each registered once, by its own
// constructor. A lookup by a name that is not there, or as a type that the
// control is not, is a programming error and throws std::logic_error.
class ControlRegistry {
public:
    void add(TControl &control);
    TControl &find(std::string_view name) const;
    template <typename T> T &find(std::string_view name) const
    {
        TControl &control = find(name);
        if (auto *typed = dynamic_cast<T *>(&control))
            return *typed;
        throw std::logic_error("control " + std::string(name) + " is not a " + typeid(T).name());
    }

private:
    std::vector<TControl *> m_controls;
};

// A control of the form as a plain object. Setters that receive the value
// already held do nothing; any real change is reported to the observer,
// through which a view mirrors the control.
class TControl {
public:
    // Registered in `registry`, when given, under its name.
    explicit TControl(std::string name, ControlRegistry *registry = nullptr);
    virtual ~TControl() = default;
    TControl(const TControl &) = delete;
    TControl &operator=(const TControl &) = delete;

    const std::string &name() const { return m_name; }
    void setObserver(std::function<void()> observer) { m_observer = std::move(observer); }

protected:
    template <typename T> void assign(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        if (m_observer)
            m_observer();
    }

private:
    std::string m_name;
    std::function<void()> m_observer;
};

class TLabel : public TControl {
public:
    TLabel(std::string name, std::string caption, TColor fontColor,
           ControlRegistry *registry = nullptr)
        : TControl(std::move(name), registry), m_caption(std::move(caption)),
          m_fontColor(fontColor) {}
    const std::string &caption() const { return m_caption; }
    void setCaption(const std::string &caption) { assign(m_caption, caption); }
    TColor fontColor() const { return m_fontColor; }
    void setFontColor(TColor color) { assign(m_fontColor, color); }

private:
    std::string m_caption;
    TColor m_fontColor;
};

class TBevel : public TControl {
public:
    using TControl::TControl;
};

class TClickable : public TControl {
public:
    TClickable(std::string name, std::string caption, ControlRegistry *registry = nullptr)
        : TControl(std::move(name), registry), m_caption(std::move(caption)) {}
    const std::string &caption() const { return m_caption; }
    void setCaption(const std::string &caption) { assign(m_caption, caption); }
    void setOnClick(std::function<void()> handler) { m_onClick = std::move(handler); }

protected:
    void fireClick() const
    {
        if (m_onClick)
            m_onClick();
    }

private:
    std::string m_caption;
    std::function<void()> m_onClick;
};

class TButton : public TClickable {
public:
    using TClickable::TClickable;
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { assign(m_enabled, enabled); }
    // A click by the user: a disabled button takes none.
    void click() const
    {
        if (m_enabled)
            fireClick();
    }

private:
    bool m_enabled = true;
};

class TMenuItem : public TClickable {
public:
    using TClickable::TClickable;
    void click() const { fireClick(); }
};

// Radio buttons that share a parent uncheck each other. OnClick runs only
// when a button goes from unchecked to checked, by the user or by code.
class TRadioButton : public TClickable {
public:
    using TClickable::TClickable;
    bool checked() const { return m_checked; }
    void setChecked(bool checked);
    void click() { setChecked(true); }
    void setSiblings(std::vector<TRadioButton *> siblings) { m_siblings = std::move(siblings); }

private:
    bool m_checked = false;
    std::vector<TRadioButton *> m_siblings;
};

struct TStatusPanel {
    std::string Text;
    int Width = 0;
};

class TStatusBar : public TControl {
public:
    TStatusBar(std::string name, std::vector<TStatusPanel> panels,
               ControlRegistry *registry = nullptr)
        : TControl(std::move(name), registry), m_panels(std::move(panels)) {}
    int panelCount() const { return static_cast<int>(m_panels.size()); }
    const TStatusPanel &panel(int index) const { return m_panels.at(index); }
    void setPanelText(int index, const std::string &text) { assign(m_panels.at(index).Text, text); }

private:
    std::vector<TStatusPanel> m_panels;
};

class TTimer : public TControl {
public:
    TTimer(std::string name, int interval, ControlRegistry *registry = nullptr)
        : TControl(std::move(name), registry), m_interval(interval) {}
    int interval() const { return m_interval; }
    void setOnTimer(std::function<void()> handler) { m_onTimer = std::move(handler); }
    void tick() const
    {
        if (m_onTimer)
            m_onTimer();
    }

private:
    int m_interval;
    std::function<void()> m_onTimer;
};

class TMainMenu : public TControl {
public:
    using TControl::TControl;
};

} // namespace pinlamp
