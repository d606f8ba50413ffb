#pragma once

#include "resize/ResizeJob.h"

/** The words of a job's outcome, shared by the screen's dialog, its report file and the
    batch command, so both faces tell the same story. */
class JobReport final
{
public:
    JobReport() = delete;

    /** "SUCCESS", "STOPPED" or "ERROR". */
    static juce::String title (const ResizeJob::Result& result);

    /** What the dialog says: success in one sentence; otherwise what failed, the first few
        files with their reasons, "and N more", and where the whole list is. */
    static juce::String dialogMessage (const ResizeJob::Result& result, const juce::File& reportFile, int maxNamed = 3);

    /** Every format with its count and every failure with its reason, as plain text. */
    static juce::String fullText (const ResizeJob::Result& result);

    /** One line per input that failed, the same failure of several formats said once:
        "photo.jpg: reason" when it failed so in every format, else with the formats named. */
    static juce::StringArray failureLines (const ResizeJob::Result& result, bool fullPaths);

    /** One line per output whose quality was lowered to fit its format's maximum size:
        "path: quality 62 to fit 300 KB". */
    static juce::StringArray qualityLines (const ResizeJob::Result& result, bool fullPaths);

    /** The opening sentence that blames what actually failed. */
    static juce::String blame (const ResizeJob::Result& result);

    /** What a job wrote and where: "24 files written in 12 formats to ~/Desktop/out." */
    static juce::String writtenLine (const ResizeJob::Result& result);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JobReport)
};
