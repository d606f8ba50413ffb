#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A mobile-style side menu: a full-size overlay that dims what lies behind it and holds a
    panel of items sliding in from the left edge. Any click closes it; a click on an item is
    reported through onItemSelected once the closing slide has run. The menu owns its items.
*/
class QelSlideMenu final : public juce::Component,
                           public juce::KeyListener
{
public:
    /** The sliding panel with its darker title band. */
    class MenuPanel final : public juce::Component
    {
    public:
        MenuPanel() = default;
        ~MenuPanel() override;
        void paint (juce::Graphics&) override;

        int rowHeight = 30;
        juce::Colour panelColour;
        juce::String title;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuPanel)
    };

    /** The half-transparent black layer over everything behind the panel. */
    class BackgroundCover final : public juce::Component
    {
    public:
        BackgroundCover() = default;
        ~BackgroundCover() override;
        void paint (juce::Graphics&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundCover)
    };

    /** A plain item, with an optional shortcut text drawn on its right. */
    class MenuLabel final : public juce::Label
    {
    public:
        MenuLabel (const juce::String& itemText, int itemId, const juce::String& shortcutText);
        ~MenuLabel() override;
        void paintOverChildren (juce::Graphics&) override;

        juce::String shortcut;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuLabel)
    };

    /** A line, or a centred caption with a line along its bottom edge. */
    class MenuSeparator final : public juce::Label
    {
    public:
        MenuSeparator (const juce::String& itemText, juce::Colour colour);
        ~MenuSeparator() override;
        void paintOverChildren (juce::Graphics&) override;

        juce::Colour lineColour;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuSeparator)
    };

    /** Pixels between rows for a spacing given in percent of the row height (0...50). */
    static int spacingFor (int rowHeight, int spacingPercent) noexcept;

    /** Place of item index in the panel: below the title band, rows of rowHeight apart by rowSpacing. */
    static juce::Rectangle<int> itemBounds (int index, int rowHeight, int rowSpacing, int panelWidth) noexcept;

    QelSlideMenu (int width, int height, const juce::String& title);
    ~QelSlideMenu() override;

    void setPanelSize (int width, int height);
    void setRowHeight (int height, int spacingPercent);
    void setPanelColour (juce::Colour colour);
    void setAnimationTime (int ms) noexcept             { animationTimeMs = ms; }

    /** A text starting with "-" adds a separator; an itemId of -1 is reported as the item's index. */
    void addItem (const juce::String& itemText, int itemId, const juce::String& shortcut);

    /** Lays the items out, shows the menu and slides the panel in while the cover fades in. */
    void open();

    /** Slides the panel out and fades the cover; the menu hides itself when that has run. */
    void close();

    std::function<void (int)> onItemSelected;

    MenuPanel& getPanel() noexcept                      { return panel; }
    BackgroundCover& getCover() noexcept                { return cover; }
    int getNumItems() const noexcept                    { return menuItems.size(); }
    juce::Label* getItem (int index) const noexcept     { return menuItems[index]; }
    int getRowHeight() const noexcept                   { return panel.rowHeight; }
    int getRowSpacing() const noexcept                  { return rowSpacing; }
    juce::Rectangle<int> getShownBounds() const noexcept  { return shownBounds; }
    juce::Rectangle<int> getHiddenBounds() const noexcept { return hiddenBounds; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void resized() override;

    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;

private:
    MenuPanel panel;
    BackgroundCover cover;
    juce::OwnedArray<juce::Label> menuItems;
    juce::Rectangle<int> hiddenBounds, shownBounds;
    int rowSpacing = 0;
    int animationTimeMs = 250;

    // Bumped by open, so that the hide step of an earlier close leaves a reopened menu alone.
    int openCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelSlideMenu)
};
