#include "mainscreen/MainComponent.h"

#include "app/CrashLog.h"
#include "app/EmbeddedResources.h"
#include "uiframework/PluginUI.h"
#include "widgets/QelHtmlTextEdit.h"
#include "widgets/QelTableList.h"

namespace
{
const juce::String homePageKey ("HomePageURL");
const juce::String defaultHomePage ("https://www.example.com/");
const juce::String finishPrefix ("Finish=");
const juce::String startPrefix ("Start=");

juce::String desktopPath()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getFullPathName();
}
} // namespace

MainComponent::MainComponent()
{
    CrashLog::install();

    settingsFolder = SettingsStore::getSettingsFolder();
    settings = std::make_unique<SettingsStore>();

    addKeyListener (this);
    setWantsKeyboardFocus (true);
    addActionListener (this);

    setSize (screenWidth, screenHeight);

    buildUserInterface();

    dialog = std::make_unique<QelDialogWindow>();
    dialog->setTransform (juce::AffineTransform::scale (1.1f));
    ui->addChildComponent (dialog.get());

    const auto loaded = catalog.load();
    if (! loaded)
        dialog->showDialog (QelDialogWindow::DialogKind::error, "FORMAT DEFINITIONS", "Unable to open format definitions.");
    nameFormatToggles (loaded);

    restoreSettings();
    resized();
}

MainComponent::~MainComponent()
{
    // Stop the workers first so closing never waits for whole lists; the files being
    // written are completed, those already written stay.
    for (auto* worker : workers)
        worker->requestAbort();

    workers.clear();
    {
        const juce::ScopedLock sl (labelLock);
        progressLabels.clear();
    }
    fileChooser.reset();
    dialog.reset();
    helpView = nullptr;
    fileTable = nullptr;
    ui.reset();
    settings.reset();
    removeKeyListener (this);
}

juce::String MainComponent::getProductName() const
{
    return ui != nullptr ? ui->productName : juce::String();
}

//==============================================================================
void MainComponent::buildUserInterface()
{
    ui = std::make_unique<PluginUI>();
    addAndMakeVisible (ui.get());
    ui->tabs->setTabBarDepth (0);
    ui->loadDescription (EmbeddedResources::loadText ("MainUI.xml"));

    for (auto* table : ui->tableLists)
    {
        if (table->getComponentID() == "table_FileList")
        {
            fileTable = table;
            break;
        }
    }

    if (fileTable != nullptr)
    {
        fileTable->getCellText = [this] (int columnId, int row) -> juce::String
        {
            if (columnId == 1)
                return juce::String (row + 1);
            if (columnId == 2)
                return juce::isPositiveAndBelow (row, inputFiles.size()) ? inputFiles[row] : juce::String();
            return {};
        };
    }

    if (auto* version = ui->findLabel ("lbl_VersionInfo"))
        version->setText ("v." + juce::String (JUCE_APPLICATION_VERSION_STRING), juce::dontSendNotification);

    if (auto* helpPage = ui->tabs->getPanelByName ("HELP"))
        helpView = dynamic_cast<QelHtmlTextEdit*> (ui->findComponent ("text_Help", helpPage));

    if (helpView != nullptr)
    {
        showHelpPage ("help.htm");
        helpView->getTextEditor()->setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xFF000000));
        helpView->getTextEditor()->setColour (juce::TextEditor::highlightColourId, juce::Colour (0xFFFFFF00));
        helpView->onLinkClicked = [this] (const juce::String& target) { showHelpPage (target); };
    }

    ui->onValueChanged = [this] (const juce::String&, const juce::String& parameterId, double)
    {
        handleWidgetEvent (parameterId);
    };
}

juce::Component* MainComponent::findToggle (int number)
{
    // The container's own children are searched first.
    return ui->findComponent ("toggle_Format_" + juce::String (number));
}

void MainComponent::nameFormatToggles (bool catalogLoaded)
{
    if (! catalogLoaded)
        return;

    for (int n = 1; n <= numFormatToggles; ++n)
    {
        auto* toggle = dynamic_cast<juce::Button*> (findToggle (n));

        if (toggle == nullptr)
            continue;

        if (n - 1 < catalog.size())
        {
            const auto& format = catalog[n - 1];
            toggle->setEnabled (true);
            toggle->setButtonText (format.deviceName + juce::String::formatted (" (%d x %d)", format.width, format.height));
        }
        else
        {
            toggle->setEnabled (false);
        }
    }
}

void MainComponent::restoreSettings()
{
    settings->reload();

    lastInputFolder = juce::File (settings->getSettingOrDefault (SettingsStore::lastInputDirectoryKey, desktopPath()));
    outputFolder = juce::File (settings->getSettingOrDefault (SettingsStore::outputFolderKey, desktopPath()));

    if (auto* label = ui->findLabel ("lbl_DestFolder"))
        label->setText (outputFolder.getFullPathName(), juce::dontSendNotification);

    formatSelection = settings->getSettingOrDefault (SettingsStore::formatSelectionKey, "0");

    for (const auto& token : selectionTokens (formatSelection))
    {
        if (auto* toggle = findToggle (token.getIntValue() + 1))
            ui->setParameterValue (toggle->getComponentID(), 1);
    }
}

juce::StringArray MainComponent::selectionTokens (const juce::String& selection)
{
    juce::StringArray tokens;
    tokens.addTokens (selection.trim(), ",", {});
    tokens.remove (tokens.size() - 1);
    return tokens;
}

//==============================================================================
void MainComponent::showHelpPage (const juce::String& pageName)
{
    if (helpView == nullptr)
        return;

    helpView->loadPage (pageName, true);
}

void MainComponent::handleWidgetEvent (const juce::String& parameterId)
{
    if (parameterId.startsWith ("btn_Help"))
    {
        ui->showPanel (parameterId.endsWith ("close") ? "MAIN" : "HELP");
    }
    else if (parameterId == "btn_About")
    {
        juce::URL (settings->getSettingOrDefault (homePageKey, defaultHomePage)).launchInDefaultBrowser();
    }
    else if (parameterId == "btn_AddFiles")
    {
        juce::RuntimePermissions::request (juce::RuntimePermissions::writeExternalStorage,
                                           [safeThis = juce::Component::SafePointer<MainComponent> (this)] (bool granted)
                                           {
                                               if (safeThis != nullptr && granted)
                                                   safeThis->openAddFilesChooser();
                                           });
    }
    else if (parameterId == "btn_ClearAll")
    {
        if (inputFiles.isEmpty())
            return;

        dialog->showDialog (QelDialogWindow::DialogKind::confirm, "CLEAR ALL?", "Are you sure?",
                            [safeThis = juce::Component::SafePointer<MainComponent> (this)] (bool ok)
                            {
                                if (safeThis == nullptr || ! ok)
                                    return;

                                safeThis->inputFiles.clear();
                                if (safeThis->fileTable != nullptr)
                                    safeThis->fileTable->setNumRows (0);
                            });
    }
    else if (parameterId == "btn_Start")
    {
        runStartChecks();
    }
    else if (parameterId == "btn_SelectDestFolder")
    {
        openOutputFolderChooser();
    }
    else if (parameterId == "lbl_DestFolder")
    {
        outputFolder.revealToUser();
    }
    else if (parameterId.startsWith ("toggle_Format"))
    {
        rebuildFormatSelection();
    }
}

void MainComponent::runStartChecks()
{
    using Kind = QelDialogWindow::DialogKind;

    if (catalog.isEmpty())
        return dialog->showDialog (Kind::notice, "MISSING FORMAT DEFINITIONS", "File format definitions are missing.");

    if (inputFiles.isEmpty())
        return dialog->showDialog (Kind::notice, "NOTHING TO PROCESS", "Add some files to resize.");

    // Fresh settings hold "0", which names no format once its last token is dropped.
    if (selectionTokens (formatSelection).isEmpty())
        return dialog->showDialog (Kind::notice, "SELECT OUTPUT FORMATS", "Please select at least one conversion format.");

    // A second job would wait for the first one's workers and mix up their reports.
    if (isJobRunning())
        return dialog->showDialog (Kind::notice, "JOB RUNNING", "Wait for the running job to finish, or click a progress bar to stop it.");

    juce::RuntimePermissions::request (juce::RuntimePermissions::writeExternalStorage,
                                       [safeThis = juce::Component::SafePointer<MainComponent> (this)] (bool granted)
                                       {
                                           if (safeThis == nullptr)
                                               return;

                                           if (granted)
                                               safeThis->startProcessing();
                                           else
                                               safeThis->dialog->showDialog (Kind::notice, "MISSING PERMISSIONS", "You should allow writing to file.");
                                       });
}

void MainComponent::openAddFilesChooser()
{
    fileChooser = std::make_unique<juce::FileChooser> (juce::translate ("Select file(s) to import"),
                                                       lastInputFolder, ImgProcessorThread::inputFilePattern, true);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode
                                  | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectMultipleItems,
                              [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& chooser)
                              {
                                  if (safeThis != nullptr)
                                      safeThis->addFiles (chooser.getResults());
                              });
}

void MainComponent::openOutputFolderChooser()
{
    fileChooser = std::make_unique<juce::FileChooser> (juce::translate ("Select Output Directory"), outputFolder, juce::String(), true);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& chooser)
                              {
                                  if (safeThis == nullptr || chooser.getResults().size() != 1)
                                      return;

                                  safeThis->outputFolder = chooser.getResult();
                                  safeThis->settings->setValue (SettingsStore::outputFolderKey, safeThis->outputFolder.getFullPathName());

                                  if (auto* label = safeThis->ui->findLabel ("lbl_DestFolder"))
                                      label->setText (safeThis->outputFolder.getFullPathName(), juce::dontSendNotification);
                              });
}

void MainComponent::addFiles (const juce::Array<juce::File>& files)
{
    if (files.isEmpty())
        return;

    lastInputFolder = files.getFirst().getParentDirectory();
    settings->setValue (SettingsStore::lastInputDirectoryKey, lastInputFolder.getFullPathName());

    for (const auto& file : files)
        inputFiles.add (file.getFullPathName());

    if (fileTable != nullptr)
        fileTable->setNumRows (inputFiles.size());
}

bool MainComponent::areAcceptedImagePaths (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (! ImgProcessorThread::isInputImageName (path))
            return false;

    return true;
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    return areAcceptedImagePaths (files);
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    juce::Array<juce::File> dropped;

    for (const auto& path : files)
        dropped.add (juce::File (path));

    addFiles (dropped);
}

void MainComponent::rebuildFormatSelection()
{
    juce::String selection;

    for (int n = 0; n < numFormatToggles; ++n)
        if (auto* toggle = dynamic_cast<juce::Button*> (findToggle (n + 1)))
            if (toggle->isEnabled() && toggle->getToggleState())
                selection << n << ",";

    formatSelection = selection;
    settings->setValue (SettingsStore::formatSelectionKey, formatSelection);
}

//==============================================================================
bool MainComponent::isJobRunning() const
{
    for (auto* worker : workers)
        if (worker->isThreadRunning())
            return true;

    return false;
}

void MainComponent::startProcessing()
{
    const auto tokens = selectionTokens (formatSelection);

    workers.clear();
    {
        const juce::ScopedLock sl (labelLock);
        progressLabels.clear();
    }

    ++jobNumber;
    runningWorkers = tokens.size();

    // Every input is decoded once for all the formats of the job.
    const auto sources = std::make_shared<SourceImageCache> (inputFiles, tokens.size());

    for (int slot = 0; slot < tokens.size(); ++slot)
    {
        const auto index = tokens[slot].getIntValue();
        const auto format = juce::isPositiveAndBelow (index, catalog.size()) ? catalog[index] : OutputFormat();
        auto worker = ImgProcessorThread::forFormat (format, inputFiles, outputFolder, sources);

        // The label exists before its worker can report to it.
        actionListenerCallback (startPrefix + juce::String (slot));

        worker->progressCallback = [this, slot, job = jobNumber] (double progress, const juce::String& text)
        {
            {
                const juce::ScopedLock sl (labelLock);
                if (auto* label = progressLabels[slot])
                    label->setProgress (progress, text);
            }

            if (progress >= 1.0)
                sendActionMessage (finishPrefix + juce::String (slot) + "@" + juce::String (job));
        };
        worker->startThread();
        workers.add (worker.release());
    }
}

void MainComponent::showProgressLabel (int slot)
{
    auto label = std::make_unique<ClickableLabelWithProgressBar> ("ProgressBar", juce::String());
    label->setBounds (10, 410 - 30 * slot, 1004, 30);
    label->setColour (juce::Label::textColourId, juce::Colour (0xFFFFFFFF));
    label->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0xFF000000));
    label->onMouseClick = [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::MouseEvent&)
    {
        if (safeThis != nullptr)
            safeThis->requestStop();
    };

    auto* raw = label.get();
    {
        const juce::ScopedLock sl (labelLock);
        if (juce::isPositiveAndBelow (slot, progressLabels.size()))
            progressLabels.set (slot, label.release(), true);
        else
            progressLabels.add (label.release());
    }

    ui->addAndMakeVisible (raw);
    raw->toFront (false);

    // The dialog stays above the progress bars.
    if (dialog != nullptr && dialog->isVisible())
        dialog->toFront (true);
}

void MainComponent::finishSlot (int slot)
{
    if (auto* label = progressLabels[slot])
        label->setVisible (false);

    if (--runningWorkers > 0)
        return;

    bool allWritten = true;
    for (auto* worker : workers)
        allWritten = allWritten && worker->getProcessedCount() == worker->getNumInputFiles();

    if (allWritten)
        dialog->showDialog (QelDialogWindow::DialogKind::notice, "SUCCESS", "All files have been converted.");
    else
        dialog->showDialog (QelDialogWindow::DialogKind::error, "ERROR",
                            "Some files could not be processed. Please check output folder and file permissions.");
}

void MainComponent::abortJob()
{
    for (auto* worker : workers)
        worker->requestAbort();

    for (auto* label : progressLabels)
    {
        label->setVisible (false);
        label->setProgress (0.0, {});
    }
}

void MainComponent::requestStop()
{
    dialog->showDialog (QelDialogWindow::DialogKind::confirm, "STOP?", "Are you sure you want to stop processing?",
                        [safeThis = juce::Component::SafePointer<MainComponent> (this)] (bool ok)
                        {
                            if (safeThis != nullptr && ok)
                                safeThis->sendActionMessage ("Abort");
                        });
}

void MainComponent::actionListenerCallback (const juce::String& message)
{
    if (message.startsWith (startPrefix))
    {
        showProgressLabel (message.substring (startPrefix.length()).getIntValue());
    }
    else if (message.startsWith (finishPrefix))
    {
        const auto rest = message.substring (finishPrefix.length());

        // Reports of an earlier job that were still queued belong to nobody now.
        if (rest.containsChar ('@') && rest.fromFirstOccurrenceOf ("@", false, false).getIntValue() != jobNumber)
            return;

        finishSlot (rest.getIntValue());
    }
    else if (message == "Abort")
    {
        abortJob();
    }
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF000000));
}

void MainComponent::resized()
{
    if (ui == nullptr)
        return;

    const auto scale = juce::jmin ((float) getHeight() / (float) screenHeight, (float) getWidth() / (float) screenWidth);
    ui->setTransform (juce::AffineTransform::scale (scale));
    ui->setCentrePosition (getLocalBounds().getCentre());
}
