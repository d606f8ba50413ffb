/*
 * Draws a closed box and, on a click, slides out a scrolling list that is added to the box's
 * parent, so it can reach past the box's own bounds. showPopup lays out the rows made by addItem
 * and asks placeList for the direction; a clicked row leads through itemPicked to a new selection,
 * a closing slide and onChange. isOpen changes only when the time for a slide has passed. While
 * the list is open, the parent's mouse events and the desktop's focus changes are used to close it
 * when the user turns elsewhere.
 */
#include "widgets/QelCustomComboBox.h"

//==============================================================================
QelCustomComboBox::ListContainerComponent::~ListContainerComponent() = default;

void QelCustomComboBox::ListContainerComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ComboBox::backgroundColourId));

    // With no selected row markerYFor gets index -1 and returns a negative number, so no dot is
    // drawn.
    if (markerY > 0)
    {
        g.setColour (findColour (juce::ComboBox::textColourId));
        g.fillEllipse (6.0f, (float) markerY, 11.0f, 11.0f);
    }
}

//==============================================================================
QelCustomComboBox::ViewportWithOverlay::~ViewportWithOverlay() = default;

void QelCustomComboBox::ViewportWithOverlay::paintOverChildren (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto outline = findColour (juce::ComboBox::outlineColourId);

    if (outline.getARGB() != 0)
    {
        g.setColour (outline);
        g.drawRect (getLocalBounds(), 1);
    }

    // While the list slides the arrows would flicker along with it.
    if (juce::Desktop::getInstance().getAnimator().isAnimating())
        return;

    g.setColour (findColour (juce::ComboBox::textColourId).withAlpha ((juce::uint8) 128));
    const auto viewY = getViewPositionY();

    // With 200 pixels of rows in a 120 pixel view, the down arrow shows until the position reaches
    // 80, the up arrow at any position above 0.
    if (auto* content = getViewedComponent(); content != nullptr && viewY < content->getHeight() - getHeight())
        g.drawArrow ({ w - 10.0f, h - 30.0f, w - 10.0f, h - 4.0f }, 2.0f, 10.0f, 10.0f);

    if (viewY > 0)
        g.drawArrow ({ w - 10.0f, 30.0f, w - 10.0f, 4.0f }, 2.0f, 10.0f, 10.0f);
}

//==============================================================================
QelCustomComboBox::ClickableLabel::ClickableLabel (const juce::String& itemText, int id)
    : juce::Label (itemText, itemText), itemId (id)
{
}

QelCustomComboBox::ClickableLabel::~ClickableLabel() = default;

void QelCustomComboBox::ClickableLabel::mouseUp (const juce::MouseEvent& e)
{
    // A drag scrolled the list; it must not pick the row it ended on.
    if (e.mouseWasDraggedSinceMouseDown())
        return;

    if (onClick != nullptr)
        onClick (itemId);
}

void QelCustomComboBox::ClickableLabel::paint (juce::Graphics& g)
{
    if (! isSeparator)
    {
        juce::Label::paint (g);
        return;
    }

    const auto y = (float) getHeight() / 2.0f;
    g.setColour (findColour (juce::Label::textColourId).darker (0.4f));
    g.drawLine (0.0f, y, (float) getWidth() - 5.0f, y, 2.0f);
}

//==============================================================================
QelCustomComboBox::ListPlacement QelCustomComboBox::placeList (juce::Rectangle<int> boxBounds, int rowHeight, int listWidth,
                                                               int listHeight, int parentHeight, bool forceBelow) noexcept
{
    // The list goes below when there is more room there than above, when it fits there, or when
    // forced. In a parent 400 high with rows of 20 and a list of 200, a box at y 100 has 280 below
    // it and the list takes 120 to 320. At y 350 only 30 are left, so the list goes above, from
    // 150 to 350.
    const auto x = boxBounds.getX();
    const auto y = boxBounds.getY();
    const auto below = parentHeight - y - rowHeight;

    ListPlacement placement;

    if (y < below || listHeight < below || forceBelow)
    {
        placement.above = false;
        placement.start = { x, y + rowHeight, boxBounds.getWidth(), 0 };
        // Cut off at the parent's bottom: forced below from y 350 in the same example, the list
        // keeps 30 of its 200 pixels and the rest is reached by scrolling.
        placement.end = { x, y + rowHeight, listWidth,
                          juce::jmax (0, juce::jmin (y + listHeight + rowHeight, parentHeight) - y - rowHeight) };
    }
    else
    {
        const auto top = juce::jmax (0, y - listHeight);
        placement.above = true;
        placement.start = { x, y, boxBounds.getWidth(), 0 };
        placement.end = { x, top, listWidth, juce::jmax (0, y - top) };
    }

    return placement;
}

int QelCustomComboBox::markerYFor (int selectedIndex, int rowHeight) noexcept
{
    // Centres the 11 pixel dot in its row: index 2 with rows of 24 gives 72 - 12 - 5 = 55, for a
    // row from 48 to 72.
    return (selectedIndex + 1) * rowHeight - rowHeight / 2 - 5;
}

//==============================================================================
QelCustomComboBox::QelCustomComboBox (int animationTime, bool shouldDrawArrow, bool isMenuMode)
    : animationTimeMs (animationTime), drawArrow (shouldDrawArrow), menuMode (isMenuMode)
{
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    // No scroll bars are shown, but the third argument still allows vertical scrolling without
    // one; the arrows tell the user that more rows follow.
    viewport.setScrollBarsShown (false, false, true, false);

    // The viewport takes the focus while the list is open, so Escape reaches the box through it.
    viewport.addKeyListener (this);

    juce::Desktop::getInstance().addFocusChangeListener (this);
}

QelCustomComboBox::~QelCustomComboBox()
{
    // The desktop, its animator and the parent can outlive this box, so they have to let go of it
    // and its viewport before the members are destroyed.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&viewport, false);
    viewport.removeKeyListener (this);
    stopListeningToParent();
    viewport.setViewedComponent (nullptr, false);
}

//==============================================================================
void QelCustomComboBox::addItem (const juce::String& itemText, int itemId, juce::Colour textColour)
{
    auto* item = new ClickableLabel (itemText, itemId);

    // A separator gets no onClick, so clicking it picks nothing and leaves the list open.
    if (itemText == "-")
        item->isSeparator = true;
    else
        item->onClick = [this] (int id) { itemPicked (id); };

    // A colour of 0 means the box's text colour as it is now; colourChanged does not update rows
    // added earlier.
    item->setColour (juce::Label::textColourId,
                     textColour.getARGB() == 0 ? findColour (juce::ComboBox::textColourId) : textColour);
    items.add (item);
}

void QelCustomComboBox::setSelectedId (int id)
{
    // Add the items first: addItem does not compare a new row with selectedId. An id that no row
    // has clears the marks but leaves the shown text as it was. If rows share an id, the last one
    // supplies the text while getSelectedItemIndex returns the first. onChange is not called from
    // here.
    selectedId = id;

    for (auto* item : items)
    {
        item->isSelected = (item->itemId == id);

        if (item->isSelected)
            text = item->getText();
    }

    repaint();
}

int QelCustomComboBox::getSelectedItemIndex() const noexcept
{
    for (int i = 0; i < items.size(); ++i)
        if (items.getUnchecked (i)->isSelected)
            return i;

    return -1;
}

void QelCustomComboBox::setItemHeight (int h) noexcept
{
    if (h > 0)
        itemHeight = h;
}

void QelCustomComboBox::setItemWidth (int w) noexcept
{
    if (w > 0)
        itemWidth = w;
}

void QelCustomComboBox::setFont (const juce::Font& newFont)
{
    font = newFont;

    for (auto* item : items)
        item->setFont (font);

    repaint();
}

//==============================================================================
void QelCustomComboBox::showPopup()
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return;

    const auto r = itemHeight > 0 ? itemHeight : getHeight();
    const auto lw = itemWidth > 0 ? itemWidth : getWidth();

    for (int i = 0; i < items.size(); ++i)
    {
        auto* item = items.getUnchecked (i);
        listContainer.addAndMakeVisible (item);
        // The 20 pixels left free hold the marker dot, which is drawn from x 6 to 17.
        item->setBounds (20, i * r, lw - 20, r);
        item->setFont (juce::Font ((float) (r - 10), juce::Font::plain));

        if (! menuMode && selectedId > 0)
            listContainer.markerY = markerYFor (getSelectedItemIndex(), r);
    }

    listContainer.setSize (lw, items.size() * r);

    const auto placement = placeList (getBounds(), r, lw, listContainer.getHeight(), parent->getHeight(), forceOpenBelow);
    // Remembered so that hidePopup folds the list back to the edge it came from.
    openedAbove = placement.above;

    viewport.setViewedComponent (&listContainer, false);
    viewport.setBounds (placement.start);
    // Viewport limits the position to its content, so the container must be sized and attached
    // before this. Index 5 with rows of 20 scrolls to 100; with nothing selected the negative
    // position ends up at the top.
    viewport.setViewPosition (0, getSelectedItemIndex() * r);

    // The viewport is added hidden, and the animator makes it visible when the slide starts.
    // During a repeated opening it is already a child and only comes to the front.
    if (viewport.getParentComponent() != parent)
        parent->addChildComponent (viewport);
    else
        viewport.toFront (false);

    juce::Desktop::getInstance().getAnimator().animateComponent (&viewport, placement.end, 1.0f, animationTimeMs,
                                                                 false, 0.0, 0.0);

    if (viewport.isShowing())
        viewport.grabKeyboardFocus();

    juce::Timer::callAfterDelay (animationTimeMs, [safeThis = juce::Component::SafePointer<QelCustomComboBox> (this)]
    {
        if (safeThis == nullptr)
            return;

        if (auto* p = safeThis->getParentComponent())
        {
            // A repeated opening or a change of parent must not leave an earlier registration
            // behind. The true below includes nested children, so clicks on the parent's other
            // controls arrive in mouseUp as well.
            safeThis->stopListeningToParent();
            p->addMouseListener (safeThis.getComponent(), true);
            safeThis->listenedParent = p;
        }

        safeThis->isOpen = true;
        safeThis->viewport.repaint();   // the scroll arrows are left out while the slide runs
    });
}

void QelCustomComboBox::hidePopup()
{
    if (! isShowing())
        return;

    const juce::Rectangle<int> closed (getX(), openedAbove ? getY() : getBottom(), getWidth(), 0);
    juce::Desktop::getInstance().getAnimator().animateComponent (&viewport, closed, 1.0f, animationTimeMs,
                                                                 false, 0.0, 0.0);

    // isOpen stays true while the list folds, so a click on the box during that time calls
    // hidePopup again instead of reopening.
    juce::Timer::callAfterDelay (animationTimeMs, [safeThis = juce::Component::SafePointer<QelCustomComboBox> (this)]
    {
        if (safeThis == nullptr || ! safeThis->isShowing())
            return;

        if (auto* p = safeThis->viewport.getParentComponent())
            p->removeChildComponent (&safeThis->viewport);

        safeThis->stopListeningToParent();
        safeThis->isOpen = false;
    });
}

void QelCustomComboBox::itemPicked (int itemId)
{
    // The selection is updated before onChange, so the callback can read it. Picking the row that
    // is already selected calls onChange too.
    setSelectedId (itemId);
    hidePopup();
    repaint();

    if (onChange != nullptr)
        onChange();
}

void QelCustomComboBox::stopListeningToParent()
{
    if (listenedParent != nullptr)
        listenedParent->removeMouseListener (this);

    listenedParent = nullptr;
}

bool QelCustomComboBox::isPartOfList (const juce::Component* c) const noexcept
{
    // No focused component counts as outside the list, so losing the focus altogether closes it.
    if (c == nullptr)
        return false;

    if (c == &viewport || c == &listContainer)
        return true;

    for (auto* item : items)
        if (c == item)
            return true;

    return false;
}

//==============================================================================
void QelCustomComboBox::mouseUp (const juce::MouseEvent& e)
{
    if (! isOpen && e.eventComponent == this)
    {
        showPopup();
        return;
    }

    // As the viewport sits in the parent, clicks on rows also come in through the parent's
    // listener and must not close the list here; itemPicked handles those. A click on the open box
    // itself does close it.
    if (! isPartOfList (e.eventComponent))
        hidePopup();
}

void QelCustomComboBox::paint (juce::Graphics& g)
{
    // In menu mode the box is an invisible click area, and showPopup sets no marker.
    if (menuMode)
        return;

    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (findColour (juce::Label::backgroundColourId));
    g.setColour (findColour (juce::ComboBox::outlineColourId));
    g.drawRect (0, 0, w, h, 1);
    g.setColour (findColour (juce::ComboBox::textColourId));

    if (drawArrow)
    {
        const auto m = (float) (h / 2);
        juce::Path chevron;
        chevron.startNewSubPath ((float) w - 27.0f, m - 2.0f);
        chevron.lineTo ((float) w - 20.0f, m + 3.0f);
        chevron.lineTo ((float) w - 13.0f, m - 2.0f);
        g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // The height follows the box, at least 8 pixels, so of a font given to setFont the box keeps
    // everything except its height.
    font.setHeight ((float) juce::jmax (h - 8, 8));
    g.setFont (font);
    g.drawFittedText (text, 2, 2, w - 4, h - 4, juce::Justification::verticallyCentred, 1);
}

void QelCustomComboBox::colourChanged()
{
    // The container and viewport look up these colours on themselves and are not children of this
    // box, so its colours are copied to them.
    listContainer.setColour (juce::ComboBox::backgroundColourId, findColour (juce::ComboBox::backgroundColourId));
    listContainer.setColour (juce::ComboBox::textColourId, findColour (juce::ComboBox::textColourId));
    viewport.setColour (juce::ComboBox::textColourId, findColour (juce::ComboBox::textColourId));
    viewport.setColour (juce::ComboBox::outlineColourId, findColour (juce::ComboBox::outlineColourId));
}

bool QelCustomComboBox::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();

    if (isOpen && key.getKeyCode() == juce::KeyPress::escapeKey
        && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
        hidePopup();

    // Reports each key as used, so while the viewport has the focus, keys such as the arrows
    // neither scroll it nor reach its parents.
    return true;
}

void QelCustomComboBox::globalFocusChanged (juce::Component* focusedComponent)
{
    // Focus moves during an animation are ignored, including those caused by showPopup's own grab
    // while the list slides out.
    if (isShowing() && isOpen && focusedComponent != this && ! isPartOfList (focusedComponent)
        && ! juce::Desktop::getInstance().getAnimator().isAnimating())
        hidePopup();
}
