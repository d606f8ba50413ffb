#include "app/CustomDownloaderApplication.h"

#include "app/MessageWindowCloseGuard.h"
#include "app/WindowFit.h"
#include "core/AllocatorTuning.h"
#include "mainscreen/MainComponent.h"

CustomDownloaderApplication::~CustomDownloaderApplication()
{
    mainWindow.reset();
    repaintPump.reset();
    EmbeddedFontLookAndFeel::makeDefault (nullptr);
}

const juce::String CustomDownloaderApplication::getApplicationName()    { return "Pixolune"; }
const juce::String CustomDownloaderApplication::getApplicationVersion() { return "1.0.0"; }
bool CustomDownloaderApplication::moreThanOneInstanceAllowed()          { return true; }

void CustomDownloaderApplication::initialise (const juce::String&)
{
    AllocatorTuning::forLargeImages();
    MessageWindowCloseGuard::install();

    // Before the first text is measured: the screen is drawn in the embedded faces, the same on every machine.
    EmbeddedFontLookAndFeel::makeDefault (&lookAndFeel);
    repaintPump = std::make_unique<WineRepaintPump>();
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void CustomDownloaderApplication::shutdown()
{
    mainWindow.reset();
    repaintPump.reset();
    EmbeddedFontLookAndFeel::makeDefault (nullptr);
}

void CustomDownloaderApplication::anotherInstanceStarted (const juce::String&) {}

void CustomDownloaderApplication::systemRequestedQuit()
{
    // While a job runs the screen asks first, as it does for the window's close button.
    if (mainWindow != nullptr && mainWindow->getMainComponent() != nullptr)
        mainWindow->getMainComponent()->requestQuit();
    else
        juce::JUCEApplicationBase::quit();
}

void CustomDownloaderApplication::memoryWarningReceived() {}

bool CustomDownloaderApplication::backButtonPressed()
{
    return false;
}

//==============================================================================
CustomDownloaderApplication::MainWindow::MainWindow (const juce::String& initialTitle)
    : juce::DocumentWindow (initialTitle,
                            juce::Desktop::getInstance().getDefaultLookAndFeel()
                                .findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                            true)
{
    setUsingNativeTitleBar (true);

    mainComponent = std::make_unique<MainComponent>();
    mainComponent->onQuit = [] { juce::JUCEApplicationBase::quit(); };
    setContentNonOwned (mainComponent.get(), true);

    // The window passes the keyboard on to the screen, which answers the shortcuts and Tab.
    setWantsKeyboardFocus (false);

    auto title = mainComponent->getProductName();
    if (title.isEmpty())
        title = initialTitle;

    if (title != getName())
    {
        setName (title);
        repaint();
    }

    setResizable (false, false);
    fitToDisplay (WindowFit::assumedFrame());
    setVisible (true);

    // Only a shown window knows its frame; a larger one than assumed must not push it off the screen.
    if (auto* peer = getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            if (*frame != WindowFit::assumedFrame())
                fitToDisplay (*frame);
}

void CustomDownloaderApplication::MainWindow::fitToDisplay (juce::BorderSize<int> frame)
{
    // At a large display scaling the screen's own size can exceed the work area; its layout scales with it.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto size = display != nullptr
                          ? WindowFit::fitting (display->userArea, frame, MainComponent::screenWidth, MainComponent::screenHeight)
                          : WindowFit::Size { 1.0f, MainComponent::screenWidth, MainComponent::screenHeight };

    setContentComponentSize (size.width, size.height);
    centreWithSize (getWidth(), getHeight());
}

CustomDownloaderApplication::MainWindow::~MainWindow()
{
    clearContentComponent();
    mainComponent.reset();
}

bool CustomDownloaderApplication::MainWindow::keyPressed (const juce::KeyPress& key)
{
    // The desktop can hand the keyboard back to the window alone (after a chooser closed, say);
    // keys that bubble up from the screen itself are not taken again.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (mainComponent == nullptr || (focused != nullptr && focused != this))
        return false;

    mainComponent->grabKeyboardFocus();
    return mainComponent->keyPressed (key);
}

void CustomDownloaderApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
