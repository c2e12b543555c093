// Placeholder translation unit; removed once the layer has sources.
