/** A flat map from "namespace.name" to plain text; {0} and {1} mark inserted values. */
export type Dictionary = Readonly<Record<string, string>>;
