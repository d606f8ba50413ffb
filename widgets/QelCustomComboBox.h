#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A flat drop-down selector whose list slides out of the box's lower (or upper) edge inside
    the box's own parent, instead of opening a pop-up window. The box owns its item labels, the
    list container and the scrolling viewport; only the viewport's parent changes while the list
    is shown. In menu mode the box paints nothing, so any component behind it can act as trigger.
*/
class QelCustomComboBox final : public juce::Component,
                                public juce::KeyListener,
                                public juce::FocusChangeListener
{
public:
    /** The content of the list: paints the list background and the selection dot. */
    class ListContainerComponent final : public juce::Component
    {
    public:
        ListContainerComponent() = default;
        ~ListContainerComponent() override;
        void paint (juce::Graphics&) override;

        /** Top of the selection dot in list coordinates; 0 or less: no dot. */
        int markerY = 0;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ListContainerComponent)
    };

    /** The list's scrolling window, with an outline and arrows hinting at hidden rows. */
    class ViewportWithOverlay final : public juce::Viewport
    {
    public:
        ViewportWithOverlay() = default;
        ~ViewportWithOverlay() override;
        void paintOverChildren (juce::Graphics&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewportWithOverlay)
    };

    /** One row of the list; a separator draws a line and has no click action. */
    class ClickableLabel final : public juce::Label
    {
    public:
        ClickableLabel (const juce::String& itemText, int id);
        ~ClickableLabel() override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        int itemId = 0;
        bool isSelected = false;
        bool isSeparator = false;
        std::function<void (int itemId)> onClick;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickableLabel)
    };

    /** Where the list goes when it opens: its bounds at the start and at the end of the slide. */
    struct ListPlacement
    {
        bool above = false;
        juce::Rectangle<int> start, end;
    };

    /** Places a list of listHeight pixels for a box with the given bounds in a parent of
        parentHeight pixels; the list starts rowHeight below the box's top when it opens downwards.
    */
    static ListPlacement placeList (juce::Rectangle<int> boxBounds, int rowHeight, int listWidth, int listHeight,
                                    int parentHeight, bool forceBelow) noexcept;

    /** Top of the selection dot for a selected row, centring the 11-pixel dot on it. */
    static int markerYFor (int selectedIndex, int rowHeight) noexcept;

    QelCustomComboBox (int animationTimeMs, bool drawArrow, bool menuMode);
    ~QelCustomComboBox() override;

    /** A text of exactly "-" adds a separator; a transparent textColour means the box's text colour. */
    void addItem (const juce::String& itemText, int itemId, juce::Colour textColour);

    /** Selects without notification; an ID that matches no item leaves the shown text as it is. */
    void setSelectedId (int id);
    int getSelectedId() const noexcept                  { return selectedId; }
    int getSelectedItemIndex() const noexcept;

    void setItemHeight (int h) noexcept;
    void setItemWidth (int w) noexcept;
    void setForceOpenBelow (bool b) noexcept            { forceOpenBelow = b; }
    void setFont (const juce::Font& newFont);

    void showPopup();
    void hidePopup();

    /** Called after the user picks an item. */
    std::function<void()> onChange;

    bool isPopupOpen() const noexcept                   { return isOpen; }
    bool wasOpenedAbove() const noexcept                { return openedAbove; }
    const juce::String& getText() const noexcept        { return text; }
    int getNumItems() const noexcept                    { return items.size(); }
    ClickableLabel* getItem (int index) const noexcept  { return items[index]; }
    ListContainerComponent& getListContainer() noexcept { return listContainer; }
    ViewportWithOverlay& getViewport() noexcept         { return viewport; }

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void colourChanged() override;

    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;
    void globalFocusChanged (juce::Component* focusedComponent) override;

private:
    bool isOpen = false;
    bool openedAbove = false;
    bool forceOpenBelow = false;
    ListContainerComponent listContainer;
    ViewportWithOverlay viewport;
    int selectedId = 0;
    juce::OwnedArray<ClickableLabel> items;
    juce::Font font;
    int animationTimeMs = 0;
    bool drawArrow = true;
    bool menuMode = false;
    int itemHeight = 0;
    int itemWidth = 0;
    juce::String text;

    // The parent the open list listens to, so the registration can be undone even after re-parenting.
    juce::Component::SafePointer<juce::Component> listenedParent;

    bool isPartOfList (const juce::Component*) const noexcept;
    void itemPicked (int itemId);
    void stopListeningToParent();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelCustomComboBox)
};
