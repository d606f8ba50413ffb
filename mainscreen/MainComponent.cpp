#include "mainscreen/MainComponent.h"

MainComponent::MainComponent()
{
    setSize (screenWidth, screenHeight);
}

MainComponent::~MainComponent() = default;

juce::String MainComponent::getProductName() const
{
    return {};
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
