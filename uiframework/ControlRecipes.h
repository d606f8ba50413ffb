#pragma once

class WidgetFactory;

/** Recipes for the framework's own controls, meters, menus and keyboard. */
void registerControlRecipes (WidgetFactory& factory);
