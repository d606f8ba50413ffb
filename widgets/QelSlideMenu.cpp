/*
 * Runs a side menu as three layers: the menu component itself, a dimming cover and, above it, the
 * panel with the items. The menu listens to the mouse on the cover, the panel and the plain items,
 * so their events meet in mouseMove and mouseUp, where the event's component tells them apart.
 * Opening and closing start animations on the shared desktop animator, and delayed calls finish
 * the work once the animation time is over. Rows are placed only in open, so items or row heights
 * changed later show their new layout at the next opening.
 */
#include "widgets/QelSlideMenu.h"

//==============================================================================
QelSlideMenu::MenuPanel::~MenuPanel() = default;

void QelSlideMenu::MenuPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth();

    g.fillAll (panelColour);
    g.setColour (panelColour.darker (0.4f));
    // The band's height of rowHeight + 5 is also the start of the rows in itemBounds; the two must
    // change together.
    g.fillRect (0, 0, w, rowHeight + 5);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font ((float) rowHeight * 0.9f, juce::Font::plain));
    g.drawText (title, 5, 5, w - 5, rowHeight - 10, juce::Justification::left, true);
}

//==============================================================================
QelSlideMenu::BackgroundCover::~BackgroundCover() = default;

void QelSlideMenu::BackgroundCover::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x80000000));
}

//==============================================================================
QelSlideMenu::MenuLabel::MenuLabel (const juce::String& itemText, int itemId, const juce::String& shortcutText)
    : juce::Label (itemText, itemText), shortcut (shortcutText)
{
    // The ID travels as text and mouseUp turns it back into a number.
    setComponentID (juce::String (itemId));
}

QelSlideMenu::MenuLabel::~MenuLabel() = default;

void QelSlideMenu::MenuLabel::paintOverChildren (juce::Graphics& g)
{
    if (shortcut.isEmpty())
        return;

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font ((float) getHeight() * 0.65f));
    // Spaces are dropped, so "Ctrl + S" is drawn as "Ctrl+S".
    g.drawText (shortcut.removeCharacters (" "), getLocalBounds(), juce::Justification::right, true);
}

//==============================================================================
QelSlideMenu::MenuSeparator::MenuSeparator (const juce::String& itemText, juce::Colour colour)
    : juce::Label ("-", itemText.trimCharactersAtStart ("-")), lineColour (colour)
{
    setJustificationType (juce::Justification::centred);
    setColour (juce::Label::textColourId, colour);
    setComponentID ("-2");
}

QelSlideMenu::MenuSeparator::~MenuSeparator() = default;

void QelSlideMenu::MenuSeparator::paintOverChildren (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    // At a height of 30 the line is 3 thick and runs at y = 15 without a caption, at y = 30 with
    // one.
    const auto y = getText().isNotEmpty() ? h : h * 0.5f;

    g.setColour (lineColour);
    g.drawLine (0.0f, y, (float) getWidth(), y, 0.1f * h);
}

//==============================================================================
int QelSlideMenu::spacingFor (int height, int spacingPercent) noexcept
{
    // A height of 30 at 20 percent gives 6; 80 percent is limited to 50 and gives 15.
    return (int) (height * juce::jlimit (0, 50, spacingPercent) * 0.01);
}

juce::Rectangle<int> QelSlideMenu::itemBounds (int index, int height, int spacing, int width) noexcept
{
    // The title band takes the top height + 5 pixels; every row keeps the spacing above it.
    const auto top = height + 5 + spacing + index * (height + spacing);
    // With height 30, spacing 6 and width 200, row 0 starts at 41 and row 1 at 77, each 190 wide.
    return { 5, top, width - 10, height };
}

//==============================================================================
QelSlideMenu::QelSlideMenu (int width, int height, const juce::String& title)
{
    setSize (width, height);
    addKeyListener (this);
    setWantsKeyboardFocus (true);
    setRowHeight (30, 0);
    animationTimeMs = 250;

    cover.setBounds (0, 0, width, height);
    cover.addMouseListener (this, false);
    // Added before the panel so that the panel lies on top.
    addChildComponent (cover);

    panel.title = title;
    panel.addMouseListener (this, false);
    addChildComponent (panel);

    setPanelSize (200, height);
}

QelSlideMenu::~QelSlideMenu()
{
    // The animator outlives this menu, so its work on the two member components is ended first.
    // Delayed calls still pending find their SafePointer empty and do nothing.
    auto& animator = juce::Desktop::getInstance().getAnimator();
    animator.cancelAnimation (&panel, false);
    animator.cancelAnimation (&cover, false);
    removeKeyListener (this);
}

//==============================================================================
void QelSlideMenu::setPanelSize (int width, int height)
{
    hiddenBounds = { -width, 0, width, height };
    shownBounds = { 0, 0, width, height };
    panel.setBounds (hiddenBounds);
    // Hides the whole menu at once, even an open one, without an animation.
    setVisible (false);
}

void QelSlideMenu::setRowHeight (int height, int spacingPercent)
{
    panel.rowHeight = height;
    rowSpacing = spacingFor (height, spacingPercent);
    panel.repaint();
}

void QelSlideMenu::setPanelColour (juce::Colour colour)
{
    panel.panelColour = colour;
    panel.repaint();
}

void QelSlideMenu::addItem (const juce::String& itemText, int itemId, const juce::String& shortcut)
{
    juce::Label* item = nullptr;

    if (itemText.startsWith ("-"))
    {
        // The line colour is derived from the panel colour at this moment; a later setPanelColour
        // does not reach separators already added.
        item = new MenuSeparator (itemText, panel.panelColour.contrasting (0.25f));
    }
    else
    {
        item = new MenuLabel (itemText, itemId, shortcut);
        // Separators do not get this listener, so the pointer neither lights them up nor picks
        // them.
        item->addMouseListener (this, false);
    }

    // The array owns the item and the panel only shows it. Since menuItems is declared after
    // panel, the items are destroyed while their parent still exists.
    menuItems.add (item);
    panel.addAndMakeVisible (item);
}

//==============================================================================
void QelSlideMenu::open()
{
    ++openCount;

    for (int i = 0; i < menuItems.size(); ++i)
    {
        auto* item = menuItems.getUnchecked (i);
        item->setBounds (itemBounds (i, panel.rowHeight, rowSpacing, shownBounds.getWidth()));
        item->setFont (juce::Font ((float) panel.rowHeight * 0.65f));
        // Clears a highlight left over from the last time the menu was open.
        item->setColour (juce::Label::backgroundColourId, juce::Colour (0x00ffffff));
    }

    setVisible (true);
    toFront (false);

    auto& animator = juce::Desktop::getInstance().getAnimator();
    // A close leaves the panel's place and visibility changed, so both are set again before the
    // slide starts.
    panel.setBounds (hiddenBounds);
    panel.setVisible (true);
    animator.animateComponent (&panel, shownBounds, 1.0f, animationTimeMs, false, 0.0, 0.0);
    animator.fadeIn (&cover, animationTimeMs);

    if (isShowing())
        grabKeyboardFocus();
}

void QelSlideMenu::close()
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    // Starts the slide from the fully open place, even if the opening one had not finished.
    panel.setBounds (shownBounds);
    animator.animateComponent (&panel, hiddenBounds, 1.0f, animationTimeMs, true, 0.0, 0.0);
    animator.fadeOut (&cover, animationTimeMs);

    // If open raises the count from 1 to 2 before the delay ends, the captured 1 no longer matches
    // and the menu stays visible.
    juce::Timer::callAfterDelay (animationTimeMs,
                                 [safeThis = juce::Component::SafePointer<QelSlideMenu> (this), count = openCount]
    {
        if (safeThis != nullptr && safeThis->openCount == count)
            safeThis->setVisible (false);
    });
}

//==============================================================================
void QelSlideMenu::mouseMove (const juce::MouseEvent& e)
{
    // All rows are cleared first, so moving onto the panel or the cover, which are not labels,
    // leaves none lit.
    for (auto* item : menuItems)
        item->setColour (juce::Label::backgroundColourId, juce::Colour (0x00ffffff));

    if (auto* label = dynamic_cast<juce::Label*> (e.eventComponent))
        label->setColour (juce::Label::backgroundColourId, panel.panelColour.brighter (0.4f));
}

void QelSlideMenu::mouseUp (const juce::MouseEvent& e)
{
    close();

    auto* label = dynamic_cast<juce::Label*> (e.eventComponent);

    if (label == nullptr)
        return;

    auto value = label->getComponentID().getIntValue();

    if (value == -1)
        value = menuItems.indexOf (label);

    if (onItemSelected == nullptr)
        return;

    // Only the number is captured, so the call does not depend on the label still existing. The
    // callback is tested again because it can be cleared during the delay.
    juce::Timer::callAfterDelay (animationTimeMs, [safeThis = juce::Component::SafePointer<QelSlideMenu> (this), value]
    {
        if (safeThis != nullptr && safeThis->onItemSelected != nullptr)
            safeThis->onItemSelected (value);
    });
}

void QelSlideMenu::resized()
{
    // The panel keeps its size here; setPanelSize is what changes it.
    cover.setSize (getWidth(), getHeight());
}

bool QelSlideMenu::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();

    if (key.getKeyCode() == juce::KeyPress::escapeKey
        && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
        close();

    // Each key counts as handled, so while the menu has the focus, keys are not passed on to the
    // components behind it.
    return true;
}
