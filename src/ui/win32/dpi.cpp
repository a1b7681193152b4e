/*
 * Turns densities and form values into what Win32 and GDI need: a window's pixels per inch, its
 * outer rectangle, fonts and colours. The per-density functions of user32 are looked up by name
 * once, kept in local statics, and replaced by the older calls when the lookup or the call itself
 * fails. Fonts come back as new GDI objects that somebody must delete.
 */
#include "ui/win32/dpi.h"

#include "ui/win32/wide_text.h"

namespace pinlamp::win32view {

namespace {

// Looked up at run time: the program also runs on systems without them.
template <typename Proc> Proc user32Function(const char *name)
{
    static const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(user32, name)))
                  : nullptr;
}

int screenDpi()
{
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // The result also serves as a divisor in createStatusFont(), so it must not be zero.
    return dpi > 0 ? dpi : kFormDpi;
}

} // namespace

int dpiForWindow(HWND window)
{
    using GetDpiForWindowProc = UINT(WINAPI *)(HWND);
    static const auto getDpiForWindow = user32Function<GetDpiForWindowProc>("GetDpiForWindow");
    if (getDpiForWindow && window) {
        if (const UINT dpi = getDpiForWindow(window))
            return static_cast<int>(dpi);
    }
    return screenDpi();
}

RECT outerRectFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi)
{
    using AdjustProc = BOOL(WINAPI *)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = user32Function<AdjustProc>("AdjustWindowRectExForDpi");
    // The frame grows outwards from the origin, so left and top usually come back negative; use
    // the differences for the size. TRUE counts a menu bar of one line.
    RECT rect{0, 0, clientWidth, clientHeight};
    if (!adjustForDpi || !adjustForDpi(&rect, style, TRUE, exStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&rect, style, TRUE, exStyle);
    return rect;
}

HFONT createStatusFont(int dpi)
{
    using ParametersProc = BOOL(WINAPI *)(UINT, UINT, PVOID, UINT, UINT);
    static const auto parametersForDpi =
        user32Function<ParametersProc>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (parametersForDpi && parametersForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                             static_cast<UINT>(dpi)))
        return CreateFontIndirectW(&metrics.lfStatusFont);
    // With lfHeight -12 from a 96 dpi screen, a window at 144 dpi gets -18.
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return nullptr;
    // Given at the screen's density: bring it to the window's.
    metrics.lfStatusFont.lfHeight = MulDiv(metrics.lfStatusFont.lfHeight, dpi, screenDpi());
    return CreateFontIndirectW(&metrics.lfStatusFont);
}

HFONT createFont(const TFont &font, int dpi)
{
    if (font.Name.empty())
        return createStatusFont(dpi);
    LOGFONTW logFont{};
    // A negative height measures the characters without internal leading,
    // as GDI takes it too.
    logFont.lfHeight = scaled(font.Height, dpi);
    logFont.lfWeight = font.Bold ? FW_BOLD : FW_NORMAL;
    logFont.lfCharSet = static_cast<BYTE>(font.Charset);
    logFont.lfQuality = DEFAULT_QUALITY;
    const std::wstring face = widen(font.Name);
    // Cuts a long name to 31 characters and the terminator.
    lstrcpynW(logFont.lfFaceName, face.c_str(), LF_FACESIZE);
    return CreateFontIndirectW(&logFont);
}

COLORREF colorRef(TColor color)
{
    // A top byte of 0xFF marks a system colour with its index in the low byte: 0xFF00000F asks for
    // GetSysColor(15).
    if ((color & 0xFF000000u) == 0xFF000000u)
        return GetSysColor(static_cast<int>(color & 0xFFu));
    return static_cast<COLORREF>(color & 0x00FFFFFFu);
}

} // namespace pinlamp::win32view
