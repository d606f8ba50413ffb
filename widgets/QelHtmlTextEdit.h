#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

/** A read-only view of a small HTML subset: formatted text, clickable links and embedded pictures.
    It has no caret; the mouse selects text to copy (Ctrl+C), the keys scroll the page.

    The HTML is read once, left to right, without a document tree: visible characters are typed
    into the inner text editor while its current font and colour follow the tags. Links are kept as
    character ranges; pictures are image components laid over blank lines inside the editor.
    The view owns the editor, the optional touch cover and the picture components.
*/
class QelHtmlTextEdit : public juce::Component
{
public:
    /** A finished link: the characters start <= i < end belong to it. */
    struct HtmlLink
    {
        juce::String href;
        int start = 0;
        int end = 0;

        bool contains (int index) const noexcept    { return start <= index && index < end; }
    };

    /** What a tag does; tags are told apart by their exact, case-sensitive text. */
    enum class TagAction
    {
        none,
        newLine,
        italicOn, italicToggle,
        boldOn, boldToggle,
        underlineOn, underlineToggle,
        linkOpen, linkClose,
        font, fontClose,
        smaller, bigger, sizeClose,
        listItem,
        heading, headingClose,
        span, spanClose,
        pre, preClose,
        image
    };

    using StyleDeclarations = std::vector<std::pair<juce::String, juce::String>>;

    //==============================================================================
    /** The reading rules, free of any component so they can be checked on their own. */

    /** The action of the first matching tag rule, or none. */
    static TagAction classifyTag (const juce::String& tagText);

    /** The text an entity stands for ("lt", "rt", "amp", "#65", ...); empty for unknown names
        and for numeric codes that are not Unicode characters. */
    static juce::String decodeEntity (const juce::String& name);

    /** Folds white space outside "pre": a newline or space after a space or newline is dropped,
        a remaining newline becomes a space. Returns the character to type, or 0 when it is dropped. */
    static juce::juce_wchar foldWhitespace (juce::juce_wchar c, juce::juce_wchar lastChar) noexcept;

    /** The text between the double quotes that follow name= in a tag, or empty. */
    static juce::String quotedAttribute (const juce::String& tagText, const juce::String& name);

    /** Everything after href= to the end of the tag, without double quotes. */
    static juce::String linkTarget (const juce::String& tagText);

    /** A hexadecimal colour value (non-hex characters skipped) plus 0xFF000000, wrapping, so RRGGBB is opaque. */
    static juce::Colour colourFromHex (const juce::String& text) noexcept;

    /** The font height of a heading tag: (10 - level) * 4, level being its last character's digit value (0 if none). */
    static float headingSize (const juce::String& tagText);

    /** The ";"-separated name:value pairs of an inline style, trimmed; single quotes protect separators. */
    static StyleDeclarations parseInlineStyle (const juce::String& style);

    /** The font a face of the page is drawn with: the embedded mono face for fixed-width faces,
        else the embedded sans face, in the weight and slant of the style flags. It holds the face
        itself, so the page does not depend on the fonts of the machine nor on the default
        look-and-feel. */
    static juce::Font embeddedFont (const juce::String& face, float height, int styleFlags);

    /** The shown size of a picture: its own, or the width attribute (when above 0) with the aspect kept.
        Either side is held to maxPictureSide so a silly width cannot run the page into millions of lines. */
    static juce::Point<int> pictureSize (int imageWidth, int imageHeight, int widthAttribute) noexcept;

    static constexpr int maxPictureSide = 8192;

    /** Where a key scrolls the page to, as in a browser: the arrows by a line, PageUp/PageDown
        and Space/Shift+Space by a page less a line, Home/End (also with Ctrl) to either end;
        always within 0 ... contentHeight - viewHeight. Empty for a key that does not scroll. */
    static std::optional<int> scrolledTop (const juce::KeyPress& key, int top, int contentHeight, int viewHeight, int lineHeight);

    //==============================================================================
    QelHtmlTextEdit();
    ~QelHtmlTextEdit() override;

    /** Receives clicks on links whose target does not begin with "http". A release that ends a drag is no click. */
    std::function<void (const juce::String& href)> onLinkClicked;

    /** Opens clicked web links instead of the browser call, when set. */
    std::function<void (const juce::String& url)> onWebLink;

    /** Clears text, links and pictures; with resetStyle also the font, colours and style. */
    void reset (bool resetStyle);

    /** Types the HTML into the editor after what is already there. */
    void appendHtml (const juce::String& html);

    /** Shows an embedded HTML file from its top. A name whose text is empty changes nothing and returns false. */
    bool loadPage (const juce::String& fileName, bool resetStyle);

    /** Applied to the text of every page loadPage shows, for what only the program knows. */
    std::function<juce::String (const juce::String& page)> pageFilter;

    void setBackgroundColour (juce::Colour colour);
    void setShowLinkTooltips (bool shouldShow) noexcept     { showLinkTooltips = shouldShow; }

    /** On: the editor grows to its text and scrolls by dragging inside a viewport, under a cover that stops text selection. */
    void setMobileStyle (bool shouldUseMobileStyle);

    juce::TextEditor* getTextEditor() const noexcept        { return editor.get(); }

    /** The text is laid out at least this wide, whatever the view's width. */
    static constexpr int minimumTextWidth = 100;

    const juce::Array<HtmlLink>& getLinks() const noexcept                  { return links; }
    const juce::OwnedArray<juce::ImageComponent>& getImages() const noexcept { return images; }
    int getTextPosition() const noexcept                     { return textPosition; }
    bool isMobileStyle() const noexcept                      { return mobileStyle; }

    /** The first link holding the character index, or null. */
    const HtmlLink* findLinkAt (int characterIndex) const noexcept;

    void resized() override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The page scrolls with the keys of scrolledTop; the read-only editor leaves them to the view. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** The viewport that scrolls the page: the editor's own, or the touch viewport in mobile style. */
    juce::Viewport* getPageViewport() const;

protected:
    /** Opens a web link; replaced in tests so no browser starts. */
    virtual void openWebLink (const juce::String& url);

private:
    /** The state of one appendHtml pass. */
    struct ReadState
    {
        bool inTag = false;
        bool tagClosed = false;
        bool inEntity = false;
        bool pre = false;
        juce::juce_wchar lastChar = 0;
        juce::Array<juce::juce_wchar> run, tag, entity;
    };

    void applyFont();
    void setEditorTextColour (juce::Colour colour);
    void flushRun (ReadState& state);
    void insertDirect (const juce::String& text, ReadState& state, bool endsLine);
    void handleTag (const juce::String& tagText, ReadState& state);
    void finishLink();
    void applyInlineStyle (const juce::String& style);
    void addPicture (const juce::String& tagText, ReadState& state);
    juce::Component* getTextHolder() const;
    int textIndexFor (const juce::MouseEvent& e) const;

    std::unique_ptr<juce::TextEditor> editor;
    std::unique_ptr<juce::Component> touchCover;
    juce::Viewport pageViewport;

    int textPosition = 0;
    juce::String currentFace { "Verdana" }, savedFace { "Verdana" };
    float currentSize = 18.0f, savedSize = 18.0f;
    int styleFlags = 0;
    juce::Colour currentColour { 0xFFFFFFFF }, savedColour { 0xFFFFFFFF };
    juce::Colour linkColour { 0xFFFFFF00 };
    bool showLinkTooltips = true;
    bool mobileStyle = false;
    int textHeight = 0;

    bool tooltipVisible = false;
    juce::String tooltipText;
    int tooltipX = 0, tooltipY = 0;
    juce::Font tooltipFont { embeddedFont ("Arial", 14.0f, juce::Font::plain) };
    int tooltipWidth = 100;

    juce::OwnedArray<juce::ImageComponent> images;
    juce::String currentHref;
    int linkStart = 0;
    bool linkIsOpen = false;
    juce::Array<HtmlLink> links;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelHtmlTextEdit)
};
