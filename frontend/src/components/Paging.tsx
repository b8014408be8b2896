// Paged tables: one page of a list, the page and page-size state of a table, and the footer
// that shows the range with a page-size choice and the page buttons.
import { createMemo, createSignal, type JSX } from "solid-js";
import { Select } from "./Select";
import { TableFooter } from "./Table";
import { Pagination } from "./Widgets";

export interface PageSlice<T> {
  rows: T[];
  first: number;
  last: number;
  total: number;
  totalPages: number;
  page: number;
}

/** One page of a list (the page is clamped into range). */
export function pageOf<T>(list: readonly T[], page: number, size: number): PageSlice<T> {
  const total = list.length;
  const totalPages = Math.max(1, Math.ceil(total / size));
  const p = Math.min(Math.max(1, page), totalPages);
  const start = (p - 1) * size;
  const rows = list.slice(start, start + size);
  return { rows, first: total === 0 ? 0 : start + 1, last: start + rows.length, total, totalPages, page: p };
}

export interface Paged<T> {
  slice: () => PageSlice<T>;
  size: () => number;
  /** A new size starts again at page 1. */
  setSize: (size: number) => void;
  setPage: (page: number) => void;
}

/** A table's paging over `rows`, starting at page 1 with `defaultSize` rows a page. */
export function createPaged<T>(rows: () => readonly T[], defaultSize: number): Paged<T> {
  const [page, setPage] = createSignal(1);
  const [size, setSizeNow] = createSignal(defaultSize);
  const slice = createMemo(() => pageOf(rows(), page(), size()));
  return {
    slice,
    size,
    setSize: (next) => {
      setSizeNow(next);
      setPage(1);
    },
    setPage,
  };
}

/** The footer of a paged table: `children` says which rows show (the range text). */
export function PagedFooter<T>(props: {
  paged: Paged<T>;
  sizes: readonly number[];
  /** The page-size choice's label; "25 / page" unless given. */
  sizeLabel?: (size: number) => string;
  selectClass?: string;
  children: JSX.Element;
}) {
  const label = (n: number) => (props.sizeLabel ? props.sizeLabel(n) : `${n} / page`);
  return (
    <TableFooter>
      {props.children}
      <div class="flex items-center gap-3">
        <Select
          size="sm"
          class={props.selectClass ?? "w-28!"}
          value={props.paged.size()}
          options={props.sizes.map((n) => ({ value: n, label: label(n) }))}
          onChange={(v) => props.paged.setSize(Number(v))}
        />
        <Pagination
          currentPage={props.paged.slice().page}
          totalPages={props.paged.slice().totalPages}
          onPageChange={props.paged.setPage}
        />
      </div>
    </TableFooter>
  );
}
