// The shared kit every page builds on.
export { Button, buttonClass, type ButtonProps, type ButtonVariant, type ButtonSize } from "./Button";
export { PageErrorBoundary } from "./PageErrorBoundary";
export { ConfirmDialog } from "./ConfirmDialog";
export { TABLE_CLASSES, TableBody, TableCard, TableFooter } from "./Table";
export { Tabs, type TabItem } from "./Tabs";
export { FormField, Slider, TextInput, ToggleRow } from "./Form";
export { IconButton } from "./IconButton";
export { PageHeader } from "./PageHeader";
export { Select, type SelectOption } from "./Select";
export { MultiSelect } from "./MultiSelect";
export { EmptyState, LoadingState } from "./States";
export { Badge, type BadgeVariant } from "./Badge";
export { Spinner } from "./Spinner";
export { LANGUAGES, STORE_COUNTRY_BY_LANG, languageName, storeCountry } from "./languages";
export { appStoreAppUrl, appStoreSearchUrl, localizeStoreUrl, playAppUrl, playSearchUrl, storeLinkFor } from "./storeUrls";
export { DeltaBadge, Pagination, ProgressBar, ScoreBadge, SearchInput, StatRow } from "./Widgets";
export { TIER_LABEL, createDebouncedValue, csvCell, downloadFile, pageNumbers, progressPercent, scoreTier, utcDateStamp } from "./widgetLogic";
export { PagedFooter, createPaged, pageOf, type PageSlice, type Paged } from "./Paging";
