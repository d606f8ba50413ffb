#pragma once

class WidgetFactory;

/** Recipes for the widget types that become stock JUCE controls. */
void registerStockRecipes (WidgetFactory& factory);

/** Recipes for the framework's own image buttons, tables and HTML views. */
void registerViewRecipes (WidgetFactory& factory);
