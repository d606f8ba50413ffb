/*
 * Finds which formats would draw an identical picture from one decoded file, so that it is drawn
 * once and its canvas handed round. Each format calls ask with its layout key; the maker later
 * calls share, while takers wait for isShared before calling take.
 */
#include "resize/SharedPictures.h"

#include "imageio/DecodeScale.h"
#include "resample/ImageResampler.h"

SharedPictures::SharedPictures (int width, int height, int largestReduction, const juce::Array<OutputFormat>& formats)
{
    // Laid out as each worker lays out its own (ImgProcessorThread::processFile).
    std::map<juce::String, int> users;

    for (const auto& format : formats)
    {
        const auto reduction = DecodeScale::reductionFor (width, height, largestReduction, DecodeScale::targetOf (format));
        const auto key = ImageResampler::layoutOf (width, height, reduction, format.width, format.height, format.fit,
                                                   format.background).key;

        if (key.isNotEmpty())
            ++users[key];
    }

    // The maker is not a taker: three formats with one key give takers = 2, and a key used once
    // gets no entry, so ask answers alone.
    for (const auto& [key, count] : users)
        if (count > 1)
            pictures[key].takers = count - 1;
}

SharedPictures::Role SharedPictures::ask (const juce::String& key)
{
    const auto found = pictures.find (key);

    if (found == pictures.end())
        return Role::alone;

    if (! found->second.asked)
    {
        // Never cleared, so one caller becomes the maker; it must call share even without a
        // canvas, or the takers keep waiting.
        found->second.asked = true;
        return Role::make;
    }

    return Role::take;
}

bool SharedPictures::isShared (const juce::String& key) const
{
    const auto found = pictures.find (key);
    // Tests done rather than the canvas, so a null canvas also ends the wait; take then returns
    // false.
    return found != pictures.end() && found->second.done;
}

bool SharedPictures::take (const juce::String& key, juce::Image& canvas, juce::Rectangle<int>& area)
{
    const auto found = pictures.find (key);

    if (found == pictures.end() || ! found->second.canvas.isValid())
        return false;

    auto& picture = found->second;
    // juce::Image is a counted reference, so no pixels are copied.
    canvas = picture.canvas;
    area = picture.area;

    // The last to take it lets it go.
    if (--picture.takers <= 0)
        picture.canvas = {};

    return true;
}

void SharedPictures::share (const juce::String& key, const juce::Image& canvas, juce::Rectangle<int> area)
{
    const auto found = pictures.find (key);

    if (found == pictures.end())
        return;

    found->second.done = true;
    found->second.canvas = found->second.takers > 0 ? canvas : juce::Image();
    found->second.area = area;
}

int SharedPictures::getTakers (const juce::String& key) const
{
    const auto found = pictures.find (key);
    // Drops with each successful take.
    return found != pictures.end() ? found->second.takers : 0;
}
