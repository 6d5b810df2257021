// Enumerations passed to the play-window container.
#pragma once

// Kind of screen the container serves; carried, the container draws alike for all.
enum PlayWindowScreenType {
	PlayWindowScreenType_Wall = 5,
};

// How panes close.
enum PlayPaneOptType {
	// Close the panes; the view the container shows (its source, container
	// settings, paging) stays.
	PlayPaneOptType_Close = 0,
	// Close the panes and, once no pane is left, forget that view as well.
	PlayPaneOptType_CloseAndClearView = 1,
};

// Where added panes go.
enum PlayPaneAddType {
	// After the existing panes; the container then lays all panes out in a grid.
	PlayPaneAddType_Append = 1,
};

// What an added pane plays.
enum PlayerWindowType {
	PlayerWindowType_Live = 3,
};
